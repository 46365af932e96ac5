// Test-only pieces for hand-making lh5 streams bit by bit (codes of any
// lengths, single-symbol codes, blocks of chosen tokens), and a plain replay
// of tokens for checking decoders. The production coder is archive/EncodeLh5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Encoders.h"
#include "HuffmanLengths.h"
#include "Lh5Lengths.h"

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

using Lh5Token = TLh5Token;

// The block header's length code and character code for `charLengths`
// (510 entries; one nonzero length, or none, sends single-symbol codes).
void WriteLh5CharCode(Lh5BitWriter& out, const std::vector<uint8_t>& charLengths, unsigned singleSymbol = 0);
// The offset code for `offsetLengths` (14 entries).
void WriteLh5OffsetCode(Lh5BitWriter& out, const std::vector<uint8_t>& offsetLengths, unsigned singleSymbol = 0);
// A whole block: size field, codes built from the tokens' frequencies, symbols.
void WriteLh5Block(Lh5BitWriter& out, const std::vector<Lh5Token>& tokens);
// Codes tokens in blocks of at most `maxBlockSymbols` (1..65536; a block
// of 65536 has the size field 0, which the production coder never writes).
std::vector<uint8_t> EncodeLh5Tokens(const std::vector<Lh5Token>& tokens, size_t maxBlockSymbols = 65535);

// What a token stream expands to (window of spaces), for checking decoders.
std::vector<uint8_t> ExpandLh5Tokens(const std::vector<Lh5Token>& tokens);

}  // namespace gta3::test
