// Little-endian integers as the archive and the game files store them.
#pragma once

#include <cstdint>

namespace gta3 {

// Going through uint16_t keeps the bit pattern, then the sign is applied: bytes FE FF give 0xFFFE,
// read as -2.
inline int16_t ReadLE16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline uint16_t ReadLEU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLEU32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte from 0x80 up would reach
    // the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadLE32(const uint8_t* p) { return static_cast<int32_t>(ReadLEU32(p)); }

inline void WriteLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLE32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace gta3
