// The LH5 format's constants, one home for the coder (EncodeLh5.cpp) and
// the expander (ExpandLh5.cpp): static Huffman blocks over an LZSS window.
// The block layout is described in ExpandLh5.cpp.
#pragma once

namespace gta3 {

// The window; positions are 13 bits.
constexpr unsigned Lh5WindowSize = 8192;
// The shortest and longest match: symbol s >= 256 of the character code
// is a match of s - 253 bytes.
constexpr unsigned Lh5MinMatch = 3;
constexpr unsigned Lh5MaxMatch = 256;
// The character code: 0..255 literal bytes, 256..509 match lengths 3..256.
constexpr unsigned Lh5CharSymbols = 510;
// The offset code: class 0 is offset 0, class j (1..13) an offset of j bits.
constexpr unsigned Lh5OffsetSymbols = 14;
// The code that carries the character code's lengths: 0, 1, 2 zero runs,
// 3..18 the lengths 1..16.
constexpr unsigned Lh5LengthSymbols = 19;
// The longest code of any of the three.
constexpr unsigned Lh5MaxCodeLength = 16;

}  // namespace gta3
