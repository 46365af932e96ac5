// Method 4 ("LH5"): the lh5 scheme of the LHA archiver (static Huffman
// blocks over an 8192-byte LZSS window).
//
// Bits are taken from each byte most significant first. A block:
//
//   16 bits  block size: character-code symbols in the block (0 = 65536)
//   length code (19 symbols, carries the character code's lengths):
//      5 bits n; n = 0: 5-bit symbol, the code's only symbol
//      else n lengths in the small-length form, and right after the third
//      one a 2-bit count z of further zero lengths (indices 3 .. 2 + z)
//   character code (510 symbols: 0..255 literals, 256..509 matches of 3..256):
//      9 bits n; n = 0: 9-bit symbol, the code's only symbol
//      else length-code symbols until n lengths are known:
//        0 one zero length; 1 + 4 bits: 3..18 zeros; 2 + 9 bits: 20..531 zeros
//        3..18 a length of 1..16
//   offset code (14 classes):
//      4 bits n; n = 0: 4-bit symbol, the code's only symbol
//      else n lengths in the small-length form, no zero count
//   then the block's symbols; a match symbol is followed by its offset class
//   j and, for j >= 2, j - 1 extra bits: offset 2^(j-1) + extra (0 for j = 0).
//
// Small-length form: 0..6 as three bits; c >= 7 as 111, c - 7 one bits and a
// zero bit. A single-symbol code takes no bits per symbol. All codes are
// canonical (shorter codes first, equal lengths in symbol order) and must
// fill the code space exactly.
//
// A match copies `length` bytes starting offset + 1 bytes behind the write
// position, one byte at a time. The window starts as 8192 spaces.
//
// The decoder keeps a 16-bit look-ahead (Lh5BitBuf) plus up to 8 further
// bits; a byte is pulled from the input only when a request needs more bits
// than those further bits hold. The archive walk reads the next entry header
// wherever the coder left the archive file, so bytes are never taken early.
// Once the input has ended no byte is asked for again: the bits are zero.
//
// Streams the lh5 writer never makes are rejected with ELZHBadDecodeTable
// before they could reach outside a table:
//   - a code length above 16 among the symbols of a code (lengths read past
//     the code's symbol count are read and ignored);
//   - a zero run that would write beyond the 511 character-length entries
//     (entries 0..510; a 9-bit count may reach 511);
//   - a single-symbol code whose symbol is not below the code's symbol count.
#include <cstdint>
#include <cstring>
#include <memory>

#include "CoderContext.h"
#include "Expanders.h"

namespace gta3 {

namespace {

constexpr int Lh5WindowSize = 8192;
constexpr int Lh5WindowMask = Lh5WindowSize - 1;
constexpr int Lh5MinMatch = 3;
constexpr int Lh5CharSymbols = 510;
constexpr int Lh5OffsetSymbols = 14;
constexpr int Lh5LengthSymbols = 19;
constexpr int Lh5CharCountBits = 9;
constexpr int Lh5OffsetCountBits = 4;
constexpr int Lh5LengthCountBits = 5;
constexpr int Lh5CharTableBits = 12;
constexpr int Lh5SmallTableBits = 8;
constexpr int Lh5LengthSpecial = 3;
constexpr int Lh5NoSpecial = -1;
constexpr int Lh5MaxCodeLength = 16;

constexpr int Lh5CharLenRoom = 511;
constexpr int Lh5SmallLenRoom = 129;
constexpr int Lh5TreeRoom = 2 * Lh5CharSymbols;  // 1020 branches of each side

// The bit input. Lh5BitBuf is the top 16 bits of `bits`; the `subBitCount`
// bits below it are the pulled input bits that follow (Lh5SubBits); the
// rest of `bits` is zero.
struct Lh5Bits {
    uint64_t bits = 0;
    unsigned subBitCount = 0;

    uint16_t Lh5BitBuf() const { return static_cast<uint16_t>(bits >> 48); }

    // Drops the top n (0..17) bits of the look-ahead and shifts in n more,
    // pulling a byte each time the bits at hand do not reach.
    [[gnu::always_inline]] void Lh5FillBits(unsigned n, TCoderContext& coder) {
        while (subBitCount < n) {
            const uint8_t byte = coder.EndOfInput() ? 0 : coder.NextByte();
            bits |= static_cast<uint64_t>(byte) << (40 - subBitCount);
            subBitCount += 8;
        }
        bits <<= n;
        subBitCount -= n;
    }

    // The top n (0..16) bits of the look-ahead, which are then dropped.
    [[gnu::always_inline]] unsigned Lh5GetBits(unsigned n, TCoderContext& coder) {
        const unsigned x = n == 0 ? 0 : static_cast<unsigned>(bits >> (64 - n));
        Lh5FillBits(n, coder);
        return x;
    }
};

// All state of one expansion; lives for one call of ExpandLh5.
struct Lh5Decoder {
    explicit Lh5Decoder(TCoderContext& context) : coder(context) {}

    TCoderContext& coder;

    uint8_t Lh5Window[Lh5WindowSize];
    uint8_t Lh5CharLen[Lh5CharLenRoom];
    uint8_t Lh5SmallLen[Lh5SmallLenRoom];
    uint16_t Lh5CharTable[1 << Lh5CharTableBits];
    uint16_t Lh5SmallTable[1 << Lh5SmallTableBits];
    uint16_t Lh5Left[Lh5TreeRoom];
    uint16_t Lh5Right[Lh5TreeRoom];

    // Lh5CharTable and the offset code's Lh5SmallTable with each symbol's
    // code length packed in: symbol | length << 10 (a tree node as it is).
    // One load then gives both, which shortens the per-symbol dependency.
    uint16_t charFast[1 << Lh5CharTableBits];
    uint16_t offsetFast[1 << Lh5SmallTableBits];

    // The bit input while a block header is read; the symbol loop keeps its
    // own copy in registers and hands it over around each header.
    Lh5Bits in;
    uint16_t Lh5BlockLeft = 0;

    uint16_t Lh5BitBuf() const { return in.Lh5BitBuf(); }
    void Lh5FillBits(unsigned n) { in.Lh5FillBits(n, coder); }
    unsigned Lh5GetBits(unsigned n) { return in.Lh5GetBits(n, coder); }

    void Lh5BuildTable(int nchar, const uint8_t* len, int tableBits, uint16_t* table);
    void Lh5ReadSmallLengths(int nn, unsigned countBits, int special);
    void Lh5ReadCharLengths();
    void Lh5ReadBlockHeader();
    void PackFastTables();
    template <unsigned Symbols, unsigned TableBits>
    [[gnu::always_inline]] inline unsigned Lh5DecodeWith(const uint16_t* fast, const uint8_t* len, Lh5Bits& b,
                                                         TCoderContext& source);
    [[gnu::always_inline]] inline unsigned Lh5DecodeSymbol(Lh5Bits& b, TCoderContext& source);
    [[gnu::always_inline]] inline unsigned Lh5DecodeOffset(Lh5Bits& b, TCoderContext& source);
    void Expand(int32_t count);
};

// Canonical code of `nchar` symbols with lengths `len` -> a lookup table on
// the top `tableBits` bits of the look-ahead. An entry below nchar is a
// symbol; one at or above it is a tree node whose bit-0 and bit-1 branches
// are Lh5Left and Lh5Right, for the bits after the first tableBits. Node
// numbers start at nchar and are never 0, so 0 marks an empty slot; a
// complete code of m symbols makes at most m - 1 nodes.
void Lh5Decoder::Lh5BuildTable(int nchar, const uint8_t* len, int tableBits, uint16_t* table) {
    uint32_t count[Lh5MaxCodeLength + 1] = {};
    uint32_t weight[Lh5MaxCodeLength + 1];
    uint32_t start[Lh5MaxCodeLength + 2];

    for (int i = 0; i < nchar; ++i) {
        if (len[i] > Lh5MaxCodeLength) throw ELZHBadDecodeTable();
        ++count[len[i]];
    }
    start[1] = 0;
    for (int i = 1; i <= Lh5MaxCodeLength; ++i) {
        weight[i] = 1u << (16 - i);
        start[i + 1] = start[i] + count[i] * weight[i];
    }
    if (start[Lh5MaxCodeLength + 1] != 65536) throw ELZHBadDecodeTable();

    const int jut = 16 - tableBits;
    for (int i = 1; i <= tableBits; ++i) {
        start[i] >>= jut;
        weight[i] >>= jut;
    }
    const uint32_t tableSize = 1u << tableBits;
    const uint32_t z = start[tableBits + 1] >> jut;
    for (uint32_t i = z; i < tableSize; ++i) table[i] = 0;

    unsigned avail = static_cast<unsigned>(nchar);
    for (int ch = 0; ch < nchar; ++ch) {
        const int L = len[ch];
        if (L == 0) continue;
        const uint32_t next = start[L] + weight[L];
        if (L <= tableBits) {
            for (uint32_t i = start[L]; i < next; ++i) table[i] = static_cast<uint16_t>(ch);
        } else {
            const uint32_t k = start[L];
            uint16_t* slot = &table[k >> jut];
            uint32_t path = (k << tableBits) & 0xFFFF;
            for (int i = L - tableBits; i > 0; --i) {
                if (*slot == 0) {
                    Lh5Left[avail] = Lh5Right[avail] = 0;
                    *slot = static_cast<uint16_t>(avail++);
                }
                slot = (path & 0x8000) ? &Lh5Right[*slot] : &Lh5Left[*slot];
                path <<= 1;
            }
            *slot = static_cast<uint16_t>(ch);
        }
        start[L] = next;
    }
}

// The length code (19, 5, 3) or the offset code (14, 4, none) into
// Lh5SmallLen and Lh5SmallTable.
void Lh5Decoder::Lh5ReadSmallLengths(int nn, unsigned countBits, int special) {
    const int n = static_cast<int>(Lh5GetBits(countBits));
    if (n == 0) {
        const unsigned c = Lh5GetBits(countBits);
        if (c >= static_cast<unsigned>(nn)) throw ELZHBadDecodeTable();
        std::memset(Lh5SmallLen, 0, static_cast<size_t>(nn));
        for (uint16_t& entry : Lh5SmallTable) entry = static_cast<uint16_t>(c);
        return;
    }
    // At most 31 lengths (a 5-bit count); the zero count after the third
    // reaches index 5 at most. Both stay well inside Lh5SmallLen.
    int i = 0;
    while (i < n) {
        unsigned c = Lh5BitBuf() >> 13;
        if (c == 7) {
            for (unsigned mask = 1u << 12; mask != 0 && (Lh5BitBuf() & mask) != 0; mask >>= 1) ++c;
        }
        Lh5FillBits(c < 7 ? 3 : c - 3);
        Lh5SmallLen[i++] = static_cast<uint8_t>(c);
        if (i == special) {
            for (unsigned z = Lh5GetBits(2); z > 0; --z) Lh5SmallLen[i++] = 0;
        }
    }
    while (i < nn) Lh5SmallLen[i++] = 0;
    Lh5BuildTable(nn, Lh5SmallLen, Lh5SmallTableBits, Lh5SmallTable);
}

void Lh5Decoder::Lh5ReadCharLengths() {
    const int n = static_cast<int>(Lh5GetBits(Lh5CharCountBits));
    if (n == 0) {
        const unsigned c = Lh5GetBits(Lh5CharCountBits);
        if (c >= Lh5CharSymbols) throw ELZHBadDecodeTable();
        std::memset(Lh5CharLen, 0, Lh5CharSymbols);
        for (uint16_t& entry : Lh5CharTable) entry = static_cast<uint16_t>(c);
        return;
    }
    int i = 0;
    while (i < n) {
        unsigned c = Lh5SmallTable[Lh5BitBuf() >> 8];
        for (unsigned mask = 1u << 7; c >= Lh5LengthSymbols; mask >>= 1)
            c = (Lh5BitBuf() & mask) ? Lh5Right[c] : Lh5Left[c];
        Lh5FillBits(Lh5SmallLen[c]);
        if (c <= 2) {
            const int run = c == 0 ? 1 : c == 1 ? static_cast<int>(Lh5GetBits(4)) + 3
                                                : static_cast<int>(Lh5GetBits(9)) + 20;
            if (i + run > Lh5CharLenRoom) throw ELZHBadDecodeTable();
            std::memset(Lh5CharLen + i, 0, static_cast<size_t>(run));
            i += run;
        } else {
            Lh5CharLen[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    if (i < Lh5CharSymbols) std::memset(Lh5CharLen + i, 0, static_cast<size_t>(Lh5CharSymbols - i));
    Lh5BuildTable(Lh5CharSymbols, Lh5CharLen, Lh5CharTableBits, Lh5CharTable);
}

void Lh5Decoder::Lh5ReadBlockHeader() {
    Lh5BlockLeft = static_cast<uint16_t>(Lh5GetBits(16));
    Lh5ReadSmallLengths(Lh5LengthSymbols, Lh5LengthCountBits, Lh5LengthSpecial);
    Lh5ReadCharLengths();
    Lh5ReadSmallLengths(Lh5OffsetSymbols, Lh5OffsetCountBits, Lh5NoSpecial);
    PackFastTables();
}

namespace {

constexpr unsigned kLengthShift = 10;

// A lookup table packed for the symbol loop: a symbol below `symbols` with
// its code length above it (symbol | length << 10), or a tree node as it is.
void PackFast(const uint16_t* table, const uint8_t* len, unsigned symbols, unsigned tableBits, uint16_t* fast) {
    for (unsigned i = 0; i < (1u << tableBits); ++i) {
        const unsigned j = table[i];
        fast[i] = static_cast<uint16_t>(j < symbols ? j | len[j] << kLengthShift : j);
    }
}

}  // namespace

void Lh5Decoder::PackFastTables() {
    PackFast(Lh5CharTable, Lh5CharLen, Lh5CharSymbols, Lh5CharTableBits, charFast);
    PackFast(Lh5SmallTable, Lh5SmallLen, Lh5OffsetSymbols, Lh5SmallTableBits, offsetFast);
}

// One symbol of a code of `Symbols` symbols: the packed table on the top
// `TableBits` bits, then, for a longer code, the tree on the bits after them.
template <unsigned Symbols, unsigned TableBits>
inline unsigned Lh5Decoder::Lh5DecodeWith(const uint16_t* fast, const uint8_t* len, Lh5Bits& b,
                                          TCoderContext& source) {
    const unsigned entry = fast[b.Lh5BitBuf() >> (16 - TableBits)];
    unsigned j = entry & ((1u << kLengthShift) - 1);
    if (j < Symbols) {
        b.Lh5FillBits(entry >> kLengthShift, source);
    } else {
        b.Lh5FillBits(TableBits, source);
        for (unsigned mask = 1u << 15; j >= Symbols; mask >>= 1)
            j = (b.Lh5BitBuf() & mask) ? Lh5Right[j] : Lh5Left[j];
        b.Lh5FillBits(len[j] - TableBits, source);
    }
    return j;
}

// Lh5BlockLeft is counted by the caller.
inline unsigned Lh5Decoder::Lh5DecodeSymbol(Lh5Bits& b, TCoderContext& source) {
    return Lh5DecodeWith<Lh5CharSymbols, Lh5CharTableBits>(charFast, Lh5CharLen, b, source);
}

inline unsigned Lh5Decoder::Lh5DecodeOffset(Lh5Bits& b, TCoderContext& source) {
    const unsigned j = Lh5DecodeWith<Lh5OffsetSymbols, Lh5SmallTableBits>(offsetFast, Lh5SmallLen, b, source);
    if (j == 0) return 0;
    return (1u << (j - 1)) + b.Lh5GetBits(j - 1, source);
}

// Copies `length` bytes from `from` to `r` in the window and to the output,
// one at a time (an overlapping source repeats bytes just written); gives
// the new write position. Kept apart from the symbol loop so that its few
// values stay in registers.
[[gnu::noinline]] unsigned CopyMatch(TCoderContext& out, uint8_t* window, unsigned r, unsigned from,
                                     unsigned length) {
    if (from + length <= Lh5WindowSize && r + length <= Lh5WindowSize) {
        const uint8_t* src = window + from;
        uint8_t* dst = window + r;
        for (unsigned k = 0; k < length; ++k) {
            const uint8_t byte = src[k];
            dst[k] = byte;
            out.PutByte(byte);
        }
        return (r + length) & Lh5WindowMask;
    }
    for (unsigned k = 0; k < length; ++k) {
        const uint8_t byte = window[from];
        window[r] = byte;
        out.PutByte(byte);
        from = (from + 1) & Lh5WindowMask;
        r = (r + 1) & Lh5WindowMask;
    }
    return r;
}

void Lh5Decoder::Expand(int32_t count) {
    Lh5FillBits(16);
    std::memset(Lh5Window, ' ', sizeof Lh5Window);

    // The loop's state lives in locals so that the byte stores of the
    // output do not force it back to memory.
    TCoderContext& out = coder;
    uint8_t* const window = Lh5Window;
    Lh5Bits b = in;
    uint16_t blockLeft = Lh5BlockLeft;
    unsigned r = 0;
    // 64 bits: a final match may carry the total up to 255 past count.
    int64_t produced = 0;
    while (produced < count && !out.LimitReached()) {
        if (blockLeft == 0) {
            in = b;
            Lh5ReadBlockHeader();
            b = in;
            blockLeft = Lh5BlockLeft;
        }
        --blockLeft;
        const unsigned s = Lh5DecodeSymbol(b, out);
        if (s <= 255) {
            const auto byte = static_cast<uint8_t>(s);
            window[r] = byte;
            out.PutByte(byte);
            r = (r + 1) & Lh5WindowMask;
            ++produced;
        } else {
            const unsigned length = s - 256 + Lh5MinMatch;
            const unsigned d = Lh5DecodeOffset(b, out);
            produced += length;
            r = CopyMatch(out, window, r, (r - d - 1) & Lh5WindowMask, length);
        }
    }
}

}  // namespace

void ExpandLh5(TCoderContext& coder, int32_t count) {
    if (count == 0) return;
    auto decoder = std::make_unique<Lh5Decoder>(coder);
    decoder->Expand(count);
}

}  // namespace gta3
