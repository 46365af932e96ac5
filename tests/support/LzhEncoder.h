// Test-only encoder of the LZHUF scheme (method 2): LZSS over a 4096-byte
// ring window prefilled with spaces, literals and match lengths in one
// adaptive Huffman code, match offsets in a fixed prefix code.
#pragma once

#include <cstdint>
#include <vector>

namespace gta3::test {

// One coded symbol: a literal byte (symbol 0..255), or a match of
// symbol - 253 bytes (symbol 256..313) that starts offset + 1 bytes behind
// the write position (offset 0..4095).
struct LzhToken {
    uint16_t symbol = 0;
    uint16_t offset = 0;
};

inline LzhToken LzhLiteral(uint8_t byte) { return {byte, 0}; }
inline LzhToken LzhMatch(int length, int offset) {
    return {static_cast<uint16_t>(length + 253), static_cast<uint16_t>(offset)};
}

// Codes the tokens as given (any symbol/offset, also ones that read the
// window's prefill or its unwritten tail); bits MSB first, last byte
// zero-padded. `bitLength`, when given, receives the number of bits before the padding.
std::vector<uint8_t> EncodeLzhTokens(const std::vector<LzhToken>& tokens, uint64_t* bitLength = nullptr);

// Finds matches (3..60 bytes) inside `plain` itself, never in the window's
// prefill, so any LZHUF decoder gives `plain` back whatever its window starts as.
std::vector<LzhToken> ParseLzhTokens(const std::vector<uint8_t>& plain);

std::vector<uint8_t> EncodeLzh(const std::vector<uint8_t>& plain);

}  // namespace gta3::test
