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

// Reads a little-endian 16-bit length at `*data` and moves past it; 0 when
// fewer than two bytes are left.
size_t TakeLength(const uint8_t*& data, size_t& size);

}  // namespace gta3::fuzz
