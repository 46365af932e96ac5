// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial and
// final value 0xFFFFFFFF): what guards each entry of the undo journal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gta3 {

// The CRC of `size` bytes following bytes whose CRC was `crc` (0 for none),
// so that a run of bytes may be taken in pieces.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace gta3
