// What the fuzz targets share: a folder of their own for the files they cut
// from an input, and writing bytes to a file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gta3::fuzz {

// A folder for this process, made on first use and kept for its life.
const std::string& ScratchFolder();

// Writes `size` bytes to `relative` under the scratch folder (its folders
// made as needed); gives the full path, or nothing when the file cannot be
// made (a folder of that name, say).
std::string WriteScratch(const std::string& relative, const uint8_t* data, size_t size);

// Writes the game files at the start of an input under `relative` (a folder
// under the scratch folder, emptied first) and moves past them:
//   1  n   name length; 0 ends the list (at most 6 files)
//   n      the file's path under the game folder ("/" between folders);
//          bytes other than letters, digits, ".", "_", "-" and "/" become "_",
//          and so does a path that would leave the folder
//   4      uint32 length of the file (what is left, if less)
//   .      its bytes
// The 0 that ends the list is taken too. Gives the folder's full path.
std::string CutGameFolder(const std::string& relative, const uint8_t*& data, size_t& size);

// Reads a little-endian 16-bit length at `*data` and moves past it; 0 when
// fewer than two bytes are left.
size_t TakeLength(const uint8_t*& data, size_t& size);

}  // namespace gta3::fuzz
