// Fields of fixed size in binary files: bytes read where a file may end
// early, names kept in fixed-size fields, and eight bytes taken as one
// big-endian number.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "Stream.h"

namespace gta3 {

// Reads `count` bytes at `position`, leaving the stream's position as it
// was; the bytes not there (beyond the end of the data) read as zero. Gives
// the number actually read.
inline int64_t ReadZeroPadded(TStream& stream, int64_t position, uint8_t* buffer, int64_t count) {
    const int64_t got = std::clamp<int64_t>(stream.ReadAt(position, buffer, count), 0, count);
    std::memset(buffer + got, 0, static_cast<size_t>(count - got));
    return got;
}

// A fixed-size name field: its bytes up to the first NUL, at most `size`.
inline std::string FixedText(const uint8_t* bytes, size_t size) {
    const uint8_t* end = std::find(bytes, bytes + size, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(end - bytes));
}

// The eight bytes at `p` as one number, the first byte most significant
// (bit readers that take their input most significant bit first).
inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__)
        v = __builtin_bswap64(v);
#else
        v = (v >> 56) | ((v >> 40) & 0xFF00) | ((v >> 24) & 0xFF0000) | ((v >> 8) & 0xFF000000) |
            ((v << 8) & 0xFF00000000) | ((v << 24) & 0xFF0000000000) | ((v << 40) & 0xFF000000000000) | (v << 56);
#endif
    }
    return v;
}

}  // namespace gta3
