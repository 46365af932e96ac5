// The match copy of the LZ methods that write their output in bulk
// (TCoderContext::BeginOutput), where the bytes behind the write position
// are the window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace gta3 {

// Copies a match of `length` bytes from `distance` bytes behind `out`; an
// overlapping source repeats the bytes just written, as a byte-by-byte copy
// would. Writes up to 15 bytes past the match.
[[gnu::always_inline]] inline void CopyMatch(uint8_t* out, unsigned distance, unsigned length) {
    const uint8_t* src = out - distance;
    uint8_t* const end = out + length;
    if (distance >= 16) {
        do {
            std::memcpy(out, src, 16);
            out += 16;
            src += 16;
        } while (out < end);
    } else if (distance >= 8) {
        do {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        } while (out < end);
    } else if (distance == 1) {
        const uint64_t pattern = src[0] * uint64_t{0x0101010101010101};
        do {
            std::memcpy(out, &pattern, 8);
            out += 8;
        } while (out < end);
    } else {
        // Repeats of 2..7 bytes also repeat every `period` bytes, period >= 8.
        const unsigned period = (8 + distance - 1) / distance * distance;
        const unsigned head = std::min(length, period);
        for (unsigned i = 0; i < head; ++i) out[i] = src[i];
        out += head;
        src = out - period;
        while (out < end) {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        }
    }
}

}  // namespace gta3
