// The coding side of the built-in methods, each beside its expansion:
// EncodeStoredRle.cpp, EncodeLzh.cpp, EncodeLh5.cpp. Every encoder takes the
// whole plain data and gives the stored bytes of one entry; what it writes
// the matching Expand* method gives back exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gta3 {

using TBytes = std::vector<uint8_t>;

// Method 0: the bytes as they are.
TBytes EncodeStored(std::span<const uint8_t> plain);

// Method 1, by the format's writer rules: every 0x94 as 94 00; a run of
// k = 3..255 equal bytes x (x other than 0x94) as x 94 k; a run of two as
// x x; longer runs in pieces of 255.
TBytes EncodeRle(std::span<const uint8_t> plain);

// --- Method 2 (LZHUF) ---

// One symbol of the adaptive code: a literal byte (symbol 0..255), or a
// match of symbol - 253 bytes (symbol 256..313) that starts offset + 1 bytes
// behind the write position (offset 0..4095).
struct TLzhToken {
    uint16_t Symbol = 0;
    uint16_t Offset = 0;
};

inline TLzhToken LzhLiteral(uint8_t byte) { return {byte, 0}; }
inline TLzhToken LzhMatch(int length, int offset) {
    return {static_cast<uint16_t>(length + 253), static_cast<uint16_t>(offset)};
}

// Matches of 3..60 bytes found inside `plain` itself (never in the window's
// initial spaces), by hash chains with one step of lazy evaluation.
std::vector<TLzhToken> ParseLzh(std::span<const uint8_t> plain);
// Codes tokens as given, any symbol and offset; bits most significant first,
// the last byte padded with zeros. `bitLength`, when given, receives the
// number of bits before the padding. Raises ECannotPack for a symbol
// above 313 or an offset above 4095.
TBytes EncodeLzhTokens(std::span<const TLzhToken> tokens, uint64_t* bitLength = nullptr);
TBytes EncodeLzh(std::span<const uint8_t> plain);

// --- Method 4 (LH5) ---

// One symbol of the character code: 0..255 a literal, 256..509 a match of
// symbol - 253 bytes copied from offset + 1 bytes back (offset 0..8191).
struct TLh5Token {
    uint16_t Symbol = 0;
    uint16_t Offset = 0;
};

// Offset class of an offset: 0 for 0, else its bit length (1..13).
unsigned Lh5OffsetClass(unsigned offset);

struct TLh5Options {
    // Candidates looked at per position (hash chain depth).
    unsigned MaxChain = 64;
    // A match at least this long is taken at once, without a lazy look at the next position.
    unsigned NiceLength = 128;
};

// Tokens for `plain`: hash chains over the whole 8192-byte window with lazy
// evaluation; matches never reach before the data's start.
std::vector<TLh5Token> ParseLh5(std::span<const uint8_t> plain, const TLh5Options& options = {});
// Codes tokens as given (any symbol and offset) in blocks of at most
// `maxBlockSymbols` (1..65535) symbols.
TBytes EncodeLh5Tokens(std::span<const TLh5Token> tokens, size_t maxBlockSymbols);
// The production coder: ParseLh5, then blocks split where the statistics
// change enough for new codes to pay for their header.
TBytes EncodeLh5(std::span<const uint8_t> plain, const TLh5Options& options = {});

}  // namespace gta3
