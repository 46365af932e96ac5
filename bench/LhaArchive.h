// Writer of one-entry LHA archives (header level 0), so that Debian's lha can
// expand the very stream our mod archive reader expands.
//
// Level-0 header, little-endian:
//    0  1  header size, counted from offset 2 to the end of the header
//    1  1  sum of the header bytes from offset 2, modulo 256
//    2  5  method, e.g. "-lh1-" or "-lh5-"
//    7  4  compressed size
//   11  4  original size
//   15  4  MS-DOS date and time
//   19  1  file attribute (0x20)
//   20  1  header level (0)
//   21  1  name length n
//   22  n  name
// 22+n  2  CRC-16 (polynomial 0xA001, reflected, start 0) of the original data
// then the compressed data; a 0 byte ends the archive.
#pragma once

#include <cstddef>
#include <string_view>

#include "BenchCorpus.h"

namespace gta3::bench {

// The header size byte counts 22 + n bytes.
inline constexpr size_t kMaxNameLength = 255 - 22;

// An archive holding `stream`, coded by `method` (5 characters), which
// expands to `plain` under `name` (at most kMaxNameLength bytes).
Bytes LhaArchive(std::string_view method, std::string_view name, const Bytes& plain, const Bytes& stream);

}  // namespace gta3::bench
