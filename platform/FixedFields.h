// Fields of fixed size in binary files: bytes read where a file may end
// early, and names kept in fixed-size fields.
#pragma once

#include <algorithm>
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

}  // namespace gta3
