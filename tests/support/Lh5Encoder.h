// Test-only encoder of lh5 streams (static Huffman blocks, 8 KB window), and
// the pieces tests use to hand-make streams bit by bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gta3::test {

// Bits are written most significant first; the last byte is padded with zeros.
class Lh5BitWriter {
public:
    // The low `n` (0..32) bits of `value`.
    void Put(unsigned n, uint32_t value);
    // A length in the small-length form: 0..6 in three bits; c >= 7 as 111,
    // c - 7 one bits and a zero bit. Any c up to 20 can be written.
    void PutSmallLength(unsigned c);
    // A symbol of the canonical code with the given lengths.
    void PutSymbol(const std::vector<uint8_t>& lengths, unsigned symbol);

    size_t BitCount() const { return bitCount_; }
    std::vector<uint8_t> Finish() const;

private:
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;  // the bits of the unfinished byte, at the bottom
    unsigned pendingCount_ = 0;
    size_t bitCount_ = 0;
};

// Canonical codes (shorter codes first, equal lengths in symbol order) of
// the given lengths; 0 = the symbol is not in the code.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths);

// Huffman code lengths for `freq`, none longer than `maxLength`. With fewer
// than two used symbols all lengths are 0 (the code is sent as single-symbol).
std::vector<uint8_t> HuffmanLengths(const std::vector<uint32_t>& freq, int maxLength);

// One symbol of the character code: 0..255 a literal, 256..509 a match of
// symbol - 253 bytes copied from `offset` + 1 bytes back (offset 0..8191).
struct Lh5Token {
    uint16_t symbol = 0;
    uint16_t offset = 0;
};

// Offset class of an offset: 0 for 0, else its bit length (1..13).
unsigned Lh5OffsetClass(unsigned offset);

// The block header's length code and character code for `charLengths`
// (510 entries; one nonzero length, or none, sends single-symbol codes).
void WriteLh5CharCode(Lh5BitWriter& out, const std::vector<uint8_t>& charLengths, unsigned singleSymbol = 0);
// The offset code for `offsetLengths` (14 entries).
void WriteLh5OffsetCode(Lh5BitWriter& out, const std::vector<uint8_t>& offsetLengths, unsigned singleSymbol = 0);
// A whole block: size field, codes built from the tokens' frequencies, symbols.
void WriteLh5Block(Lh5BitWriter& out, const std::vector<Lh5Token>& tokens);

// The greedy-with-one-step-lazy matcher's tokens for `plain`: matches of
// 3..256 bytes within the last 8192 bytes, never reaching before the start.
std::vector<Lh5Token> Lh5Tokens(const std::vector<uint8_t>& plain);
// Codes tokens in blocks of at most `maxBlockSymbols` (1..65536) symbols.
std::vector<uint8_t> EncodeLh5Tokens(const std::vector<Lh5Token>& tokens, size_t maxBlockSymbols = 65535);

std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>& plain);
std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>& plain, size_t maxBlockSymbols);

// What a token stream expands to (window of spaces), for checking decoders.
std::vector<uint8_t> ExpandLh5Tokens(const std::vector<Lh5Token>& tokens);

}  // namespace gta3::test
