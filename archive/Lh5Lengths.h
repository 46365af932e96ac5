// The code-length lists of an LH5 block header (layout in ExpandLh5.cpp),
// in the forms the coder writes them; the tests' hand-made streams use the
// same writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gta3 {

// A length in the small-length form: 0..6 in three bits; c >= 7 as 111,
// c - 7 one bits and a zero bit. `Sink` has Put(bit count, value), bits
// most significant first.
template <class Sink>
void PutLh5SmallLength(Sink& out, unsigned c) {
    if (c <= 6) {
        out.Put(3, c);
    } else {
        out.Put(3, 7);
        out.Put(c - 6, ((1u << (c - 7)) - 1) << 1);
    }
}

// One item of the character lengths as the length code sends them: symbol
// 0 one zero, 1 + 4 bits 3..18 zeros, 2 + 9 bits 20..531 zeros, 3..18 the
// lengths 1..16.
struct TLh5LengthItem {
    uint8_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};

// The first `n` character lengths as items (a run of 19 zeros is sent as
// one zero and a run of 18).
std::vector<TLh5LengthItem> Lh5CharLengthItems(const std::vector<uint8_t>& lengths, size_t n);

}  // namespace gta3
