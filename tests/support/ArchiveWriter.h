// Test-only writer of mod archives: any header field can be set by hand, so
// tests can make damaged files too. Entries made from plain bytes are coded
// by the product's encoders (MethodTable.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gta3::test {

using Bytes = std::vector<uint8_t>;

struct ArchiveEntry {
    std::string name;
    Bytes stored;               // the stored (coded) bytes, before enciphering
    uint8_t method = 0;         // 0 NON, 1 RLE, 2 LZH, 3 CUS, 4 LH5
    int32_t expandedSize = 0;
    int32_t locked = 0;
    std::optional<int32_t> checksum;        // default: sum of `plain` (+ key if locked)
    std::optional<int32_t> compressedSize;  // default: stored.size()
    std::optional<int16_t> nameLength;      // default: name.size()
    Bytes plain;                // the expanded bytes, for the default checksum
};

class ArchiveWriter {
public:
    std::string methodId = "NON";
    std::optional<int32_t> totalExpandedSize;  // default: sum of the entries' expandedSize
    uint8_t archiveType = 1;
    std::string magic = std::string("SPIS\x1A", 5);
    int32_t key = 0;  // used for enciphering (locked == 2) and the default checksum

    // Adds an entry coded by `method` from `plain`.
    ArchiveEntry& Add(const std::string& name, const Bytes& plain, uint8_t method = 0, int32_t locked = 0);
    // Adds an entry as given.
    ArchiveEntry& AddRaw(ArchiveEntry entry);

    Bytes Build() const;
    void WriteTo(const std::string& path) const;

    std::vector<ArchiveEntry> entries;
};

uint32_t ByteSum(const Bytes& data);
// Codes `plain` by one of the built-in methods (0, 1, 2, 4).
Bytes Encode(const Bytes& plain, uint8_t method);

}  // namespace gta3::test
