// Test-only writer of IMG archives and their directory files.
//
// Directory file: one 32-byte record per entry (little-endian):
//   0   4  uint32 offset in the archive, in 2048-byte sectors
//   4   4  uint32 length, in 2048-byte sectors
//   8  24  name, NUL-padded (a 24-byte name has no NUL)
// Archive: the entries' data, each starting on a sector boundary and padded
// with zeros to a whole number of sectors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"

namespace gta3::test {

constexpr uint32_t kSector = 2048;

struct ImgEntry {
    std::string name;  // up to 24 bytes written
    Bytes data;
    // Directory values written instead of the real ones (damaged directories).
    std::optional<uint32_t> offsetSectors;
    std::optional<uint32_t> lengthSectors;
};

class ImgWriter {
public:
    ImgEntry& Add(const std::string& name, Bytes data);

    // Where entry `i` lies in the archive, in sectors.
    uint32_t OffsetSectors(size_t i) const;
    uint32_t LengthSectors(size_t i) const;

    Bytes BuildDirectory() const;
    Bytes BuildArchive() const;
    // Writes the directory file and, beside it, the archive (the directory's
    // path with its extension replaced by ".img").
    void WriteTo(const std::string& directoryPath) const;

    std::vector<ImgEntry> entries;
    Bytes strayDirectoryBytes;  // appended to the directory; fewer than 32 are ignored by readers
    uint32_t firstSector = 0;   // where the first entry begins
};

}  // namespace gta3::test
