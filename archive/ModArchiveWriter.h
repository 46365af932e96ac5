// The writing side of the mod archive (layout in ModArchive.h): an archive
// header, then each entry as it is added, coded by one of the built-in
// methods; Finish() puts the total expanded size into the header.
//
// What the reader's rules ask of the fields written:
//   Checksum  the sum of the expanded bytes (each 0..255) modulo 2^32; for a
//             locked or enciphered entry that sum plus Key, so that only the
//             right Key opens it
//   Locked    0 open, 1 locked, 2 locked and enciphered: every stored byte
//             combined (xor) with a byte of Key, lowest-order byte first,
//             repeating every four bytes from the entry's first stored byte
//   header bytes 17..20  2 when Key is above 0, else 0
// An entry whose coded bytes would not be fewer than its plain bytes is
// stored (method 0) instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Stream.h"

namespace gta3 {

enum class TEntryLock : int32_t { Open = 0, Locked = 1, Enciphered = 2 };

// What one added entry became.
struct TWrittenEntry {
    uint8_t MethodNumber = 0;
    int32_t ExpandedSize = 0;
    int32_t CompressedSize = 0;
};

class TModArchiveWriter {
public:
    // Writes the archive header to `dest` at its position. `methodId` is the
    // header's method id (three characters; any of the method table's ids).
    // Raises ECannotPack for an unknown id.
    TModArchiveWriter(TStream& dest, std::string_view methodId, int32_t key = 0);

    // Codes `plain` by the method `methodNumber` (0, 1, 2 or 4) and writes
    // the entry. Raises ECannotPack for an entry the format cannot hold
    // (2 GiB or more; a name of more than 32767 bytes; a total beyond the
    // largest int32), an unknown method, or a lock with Key 0.
    TWrittenEntry Add(std::string_view name, std::span<const uint8_t> plain, uint8_t methodNumber,
                      TEntryLock lock = TEntryLock::Open);

    // Writes the total expanded size into the header; the stream is then
    // left at the archive's end.
    void Finish();

private:
    TStream& dest_;
    int64_t start_;
    int32_t key_;
    int64_t total_ = 0;
};

}  // namespace gta3
