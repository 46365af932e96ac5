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
// How far into the archive file the coder gets decides where the archive
// walk reads the next entry header, so the input is taken by the rule of a
// decoder that keeps a 16-bit look-ahead plus up to 8 further bits and
// takes a byte only when a request needs more bits than those: after n bits
// are used, exactly ceil((n + 16) / 8) bytes are taken. Once the input has
// ended no byte is asked for again: the bits are zero. This decoder keeps up
// to 64 bits and takes held bytes early, which nobody can tell apart; a new
// piece is read only where the rule needs its first byte, and the bytes
// taken early are handed back at the end.
//
// Streams the lh5 writer never makes are rejected with ELZHBadDecodeTable
// before they could reach outside a table:
//   - a code length above 16 among the symbols of a code (lengths read past
//     the code's symbol count are read and ignored);
//   - a zero run that would write beyond the 511 character-length entries
//     (entries 0..510; a 9-bit count may reach 511);
//   - a single-symbol code whose symbol is not below the code's symbol count.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "CoderContext.h"
#include "Expanders.h"
#include "FixedFields.h"
#include "Lh5Format.h"
#include "MatchCopy.h"

namespace gta3 {

namespace {

constexpr unsigned Lh5CharCountBits = 9;
constexpr unsigned Lh5OffsetCountBits = 4;
constexpr unsigned Lh5LengthCountBits = 5;
constexpr int Lh5LengthSpecial = 3;
constexpr int Lh5NoSpecial = -1;
constexpr int Lh5CharLenRoom = 511;
constexpr int Lh5SmallLenRoom = 40;  // 31 lengths and 3 zeros at most

// --- Decode tables -----------------------------------------------------------
//
// A table is indexed by the next TableBits input bits. Each entry holds the
// whole decision for a code word that begins with those bits:
//
//   bits 0..5    the code word's length: the bits the entry uses up
//   bit  6       kLiteral: a literal byte (character code)
//   bit  7       kSubTable: the code word is longer than TableBits; bits
//                8..11 give the sub-table's index width S and bits 16..31
//                where it starts. The sub-table is indexed by the S bits
//                after the first TableBits, and its entries are as above.
//   bits 8..11   offset code: the extra bits that follow the code word
//   bits 16..31  the value: the literal, the match length (3..256), the
//                offset class's smallest distance (offset + 1), or the
//                length code's symbol
//
// A single-symbol code fills its table with one entry of length 0.

constexpr uint32_t kLiteral = 1u << 6;
constexpr uint32_t kSubTable = 1u << 7;
constexpr unsigned kValueShift = 16;

constexpr unsigned kCharTableBits = 11;
constexpr unsigned kSmallTableBits = 8;
// The main table plus the most its sub-tables can take: a sub-table of S
// index bits belongs to at least S + 1 symbols and holds 2^S entries, S <= 5
// for the character code (85 sub-tables of 32 entries at most) and S <= 8
// for the others (19 symbols: two of 256).
constexpr size_t kCharTableSize = (1u << kCharTableBits) + 85 * 32;
constexpr size_t kSmallTableSize = (1u << kSmallTableBits) + 2 * 256;

constexpr std::array<uint32_t, Lh5CharSymbols> CharEntries() {
    std::array<uint32_t, Lh5CharSymbols> entries{};
    for (unsigned s = 0; s < Lh5CharSymbols; ++s)
        entries[s] = s < 256 ? (kLiteral | s << kValueShift) : (s - 256 + Lh5MinMatch) << kValueShift;
    return entries;
}

// Offset class j: offset 0 for j = 0, else 2^(j-1) plus j - 1 extra bits.
constexpr std::array<uint32_t, Lh5OffsetSymbols> OffsetEntries() {
    std::array<uint32_t, Lh5OffsetSymbols> entries{};
    for (unsigned j = 0; j < Lh5OffsetSymbols; ++j) {
        const unsigned distance = j == 0 ? 1 : (1u << (j - 1)) + 1;
        const unsigned extra = j < 2 ? 0 : j - 1;
        entries[j] = distance << kValueShift | extra << 8;
    }
    return entries;
}

constexpr std::array<uint32_t, Lh5LengthSymbols> LengthEntries() {
    std::array<uint32_t, Lh5LengthSymbols> entries{};
    for (unsigned s = 0; s < Lh5LengthSymbols; ++s) entries[s] = s << kValueShift;
    return entries;
}

constexpr auto kCharEntries = CharEntries();
constexpr auto kOffsetEntries = OffsetEntries();
constexpr auto kLengthEntries = LengthEntries();

// The canonical code of `symbols` symbols with lengths `len` (shorter codes
// first, equal lengths in symbol order) -> `table`. Raises unless every
// length is at most 16 and the code fills the code space exactly.
template <unsigned TableBits, size_t TableSize>
void BuildTable(const uint8_t* len, unsigned symbols, const uint32_t* entries, uint32_t* table) {
    unsigned count[Lh5MaxCodeLength + 1] = {};
    for (unsigned s = 0; s < symbols; ++s) {
        if (len[s] > Lh5MaxCodeLength) throw ELZHBadDecodeTable();
        ++count[len[s]];
    }
    uint32_t space = 0;
    for (unsigned l = 1; l <= Lh5MaxCodeLength; ++l) space += count[l] << (Lh5MaxCodeLength - l);
    if (space != 1u << Lh5MaxCodeLength) throw ELZHBadDecodeTable();

    // Symbols by length, then by symbol: the order codes are handed out in.
    uint16_t sorted[Lh5CharSymbols];
    unsigned offset[Lh5MaxCodeLength + 2];
    offset[1] = 0;
    for (unsigned l = 1; l <= Lh5MaxCodeLength; ++l) offset[l + 1] = offset[l] + count[l];
    for (unsigned s = 0; s < symbols; ++s)
        if (len[s] != 0) sorted[offset[len[s]]++] = static_cast<uint16_t>(s);

    unsigned code = 0;
    unsigned k = 0;
    unsigned length = 1;
    // Moves on to the length of sorted[k], and its canonical code.
    auto nextCode = [&]() {
        while (count[length] == 0) {
            ++length;
            code <<= 1;
        }
    };
    // Codes of at most TableBits bits: each fills a run of entries.
    for (;; ++k) {
        nextCode();
        if (length > TableBits) break;
        const uint32_t entry = entries[sorted[k]] | length;
        const unsigned run = 1u << (TableBits - length);
        uint32_t* out = table + (code << (TableBits - length));
        for (unsigned i = 0; i < run; ++i) out[i] = entry;
        --count[length];
        ++code;
        if (code << (TableBits - length) == 1u << TableBits) return;  // the code space is full
    }
    // Longer codes: a sub-table per prefix of TableBits bits, wide enough
    // for the longest code under it. The codes still to come fill the space
    // from the current code on, so the width follows from their counts.
    unsigned subStart = 1u << TableBits;
    unsigned prefix = ~0u;
    unsigned subBits = 0;
    uint32_t* sub = nullptr;
    for (;; ++k) {
        nextCode();
        const unsigned extra = length - TableBits;
        if ((code >> extra) != prefix) {
            prefix = code >> extra;
            subBits = extra;
            unsigned filled = count[length];
            while (filled < (1u << subBits)) {
                ++subBits;
                filled = (filled << 1) + count[TableBits + subBits];
            }
            if (subStart + (1u << subBits) > TableSize) throw ELZHBadDecodeTable();
            table[prefix] = kSubTable | subBits << 8 | subStart << kValueShift;
            sub = table + subStart;
            subStart += 1u << subBits;
        }
        const uint32_t entry = entries[sorted[k]] | length;
        const unsigned run = 1u << (subBits - extra);
        uint32_t* out = sub + ((code & ((1u << extra) - 1)) << (subBits - extra));
        for (unsigned i = 0; i < run; ++i) out[i] = entry;
        --count[length];
        ++code;
        if (code == 1u << length) return;
    }
}

// The entry for the code word at the top of `bits` (at least 16 bits there).
template <unsigned TableBits>
[[gnu::always_inline]] inline uint32_t Lookup(const uint32_t* table, uint64_t bits) {
    uint32_t entry = table[bits >> (64 - TableBits)];
    if (entry & kSubTable) {
        const unsigned subBits = (entry >> 8) & 15;
        entry = table[(entry >> kValueShift) + ((bits << TableBits) >> (64 - subBits))];
    }
    return entry;
}

// The bit input: `bits` holds `count` input bits from bit 63 down; below
// them are zeros or the first bits of the byte at `next` (a word read puts
// them there, and they are the same when that byte is taken). The held
// bytes from `next` to `end` are not taken yet.
struct Lh5Input {
    uint64_t bits = 0;
    int count = 0;
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    bool ended = false;  // the input has ended: zero bits from here on
};

// All state of one expansion; lives for one call of ExpandLh5.
class Lh5Decoder {
public:
    explicit Lh5Decoder(TCoderContext& context) : coder_(context) {}
    void Expand(int32_t count);

private:
    // The careful reading, byte by byte as the rule says.
    void TakeByte();
    void FillTo(int n) {
        while (in_.count < n) TakeByte();
    }
    unsigned Peek16() const { return static_cast<unsigned>(in_.bits >> 48); }
    void Skip(unsigned n) {
        FillTo(static_cast<int>(n) + 16);
        in_.bits <<= n;
        in_.count -= static_cast<int>(n);
    }
    unsigned GetBits(unsigned n) {
        const unsigned x = n == 0 ? 0 : static_cast<unsigned>(in_.bits >> (64 - n));
        Skip(n);
        return x;
    }

    void ReadSmallLengths(unsigned nn, unsigned countBits, int special, const uint32_t* entries, uint32_t* table);
    void ReadCharLengths();
    void ReadBlockHeader();
    void CarefulSymbol(uint8_t*& out);
    uint8_t* Run(uint8_t* out, uint8_t* goal);

    TCoderContext& coder_;
    Lh5Input in_;
    uint32_t blockLeft_ = 0;
    uint8_t charLen_[Lh5CharLenRoom];
    uint8_t smallLen_[Lh5SmallLenRoom];
    uint32_t charTable_[kCharTableSize];
    uint32_t offsetTable_[kSmallTableSize];
    uint32_t lengthTable_[kSmallTableSize];
};

void Lh5Decoder::TakeByte() {
    if (in_.next == in_.end && !in_.ended) {
        coder_.SetHeldBegin(in_.next);
        if (coder_.Refill()) {
            in_.next = coder_.HeldBegin();
            in_.end = coder_.HeldEnd();
        } else {
            in_.ended = true;
            in_.next = in_.end = nullptr;
        }
    }
    if (!in_.ended) in_.bits |= uint64_t{*in_.next++} << (56 - in_.count);
    in_.count += 8;
}

// The length code (19, 5, 3) or the offset code (14, 4, none).
void Lh5Decoder::ReadSmallLengths(unsigned nn, unsigned countBits, int special, const uint32_t* entries,
                                  uint32_t* table) {
    const unsigned n = GetBits(countBits);
    if (n == 0) {
        const unsigned c = GetBits(countBits);
        if (c >= nn) throw ELZHBadDecodeTable();
        std::fill_n(table, 1u << kSmallTableBits, entries[c]);
        return;
    }
    // At most 31 lengths (a 5-bit count); the zero count after the third
    // reaches index 5 at most.
    unsigned i = 0;
    while (i < n) {
        unsigned c = Peek16() >> 13;
        if (c == 7) {
            for (unsigned mask = 1u << 12; mask != 0 && (Peek16() & mask) != 0; mask >>= 1) ++c;
        }
        Skip(c < 7 ? 3 : c - 3);
        smallLen_[i++] = static_cast<uint8_t>(c);
        if (static_cast<int>(i) == special) {
            for (unsigned z = GetBits(2); z > 0; --z) smallLen_[i++] = 0;
        }
    }
    while (i < nn) smallLen_[i++] = 0;
    BuildTable<kSmallTableBits, kSmallTableSize>(smallLen_, nn, entries, table);
}

void Lh5Decoder::ReadCharLengths() {
    const unsigned n = GetBits(Lh5CharCountBits);
    if (n == 0) {
        const unsigned c = GetBits(Lh5CharCountBits);
        if (c >= Lh5CharSymbols) throw ELZHBadDecodeTable();
        std::fill_n(charTable_, 1u << kCharTableBits, kCharEntries[c]);
        return;
    }
    unsigned i = 0;
    while (i < n) {
        const uint32_t entry = Lookup<kSmallTableBits>(lengthTable_, in_.bits);
        Skip(entry & 63);
        const unsigned c = entry >> kValueShift;
        if (c <= 2) {
            const unsigned run = c == 0 ? 1 : c == 1 ? GetBits(4) + 3 : GetBits(9) + 20;
            if (i + run > Lh5CharLenRoom) throw ELZHBadDecodeTable();
            std::memset(charLen_ + i, 0, run);
            i += run;
        } else {
            charLen_[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    if (i < Lh5CharSymbols) std::memset(charLen_ + i, 0, Lh5CharSymbols - i);
    BuildTable<kCharTableBits, kCharTableSize>(charLen_, Lh5CharSymbols, kCharEntries.data(), charTable_);
}

void Lh5Decoder::ReadBlockHeader() {
    const unsigned size = GetBits(16);
    blockLeft_ = size == 0 ? 65536 : size;
    ReadSmallLengths(Lh5LengthSymbols, Lh5LengthCountBits, Lh5LengthSpecial, kLengthEntries.data(), lengthTable_);
    ReadCharLengths();
    ReadSmallLengths(Lh5OffsetSymbols, Lh5OffsetCountBits, Lh5NoSpecial, kOffsetEntries.data(), offsetTable_);
}

// One symbol near the end of the held bytes: every step takes its bytes as
// the rule says, so a new piece is read exactly where it is needed.
void Lh5Decoder::CarefulSymbol(uint8_t*& out) {
    const uint32_t entry = Lookup<kCharTableBits>(charTable_, in_.bits);
    Skip(entry & 63);
    --blockLeft_;
    if (entry & kLiteral) {
        *out++ = static_cast<uint8_t>(entry >> kValueShift);
        return;
    }
    const unsigned length = entry >> kValueShift;
    const uint32_t offset = Lookup<kSmallTableBits>(offsetTable_, in_.bits);
    Skip(offset & 63);
    const unsigned distance = (offset >> kValueShift) + GetBits((offset >> 8) & 15);
    CopyMatch(out, distance, length);
    out += length;
}

// Symbols until `goal`. While eight bytes are held, the bit buffer is
// topped up once per symbol without a branch per byte, and a symbol takes
// at most 16 + 16 + 12 bits of the 56 or more then at hand, so the bytes the
// rule takes for it are held already; near the end of the held bytes the
// careful steps take over.
uint8_t* Lh5Decoder::Run(uint8_t* out, uint8_t* const goal) {
    while (out < goal) {
        if (blockLeft_ == 0) {
            coder_.SetOutputPos(out);
            ReadBlockHeader();
        }
        // The loop's state in locals: the output's byte stores could
        // otherwise alias it and force it back to memory.
        uint64_t bits = in_.bits;
        int count = in_.count;
        const uint8_t* next = in_.next;
        const uint8_t* const end = in_.end;
        uint32_t blockLeft = blockLeft_;
        const uint32_t* const charTable = charTable_;
        const uint32_t* const offsetTable = offsetTable_;
        while (out < goal && blockLeft != 0 && end - next >= 8) {
            bits |= LoadBigEndian64(next) >> count;
            next += (63 - count) >> 3;
            count |= 56;

            const uint32_t entry = Lookup<kCharTableBits>(charTable, bits);
            bits <<= entry & 63;
            count -= static_cast<int>(entry & 63);
            --blockLeft;
            if (entry & kLiteral) {
                *out++ = static_cast<uint8_t>(entry >> kValueShift);
                continue;
            }
            const unsigned length = entry >> kValueShift;
            const uint32_t offset = Lookup<kSmallTableBits>(offsetTable, bits);
            const unsigned extraBits = (offset >> 8) & 15;
            const unsigned total = (offset & 63) + extraBits;
            const auto extra = static_cast<unsigned>((bits >> 1) >> (63 - total)) & ((1u << extraBits) - 1);
            bits <<= total;
            count -= static_cast<int>(total);
            CopyMatch(out, (offset >> kValueShift) + extra, length);
            out += length;
        }
        in_.bits = bits;
        in_.count = count;
        in_.next = next;
        blockLeft_ = blockLeft;
        // Back to the 16 bits the careful steps expect; a symbol of the loop
        // leaves at least one held byte, so this reads nothing.
        coder_.SetOutputPos(out);
        FillTo(16);
        if (out >= goal || blockLeft_ == 0) continue;
        CarefulSymbol(out);
    }
    return out;
}

void Lh5Decoder::Expand(int32_t count) {
    coder_.TakeLargePieces();
    in_.next = coder_.HeldBegin();
    in_.end = coder_.HeldEnd();
    uint8_t* out = coder_.BeginOutput(' ');
    coder_.SetOutputPos(out);
    FillTo(16);
    for (;;) {
        out = Run(out, coder_.OutputGoal(count, Lh5MaxMatch));
        if (coder_.OutputDone(out, count)) break;
        out = coder_.DrainOutput(out);
    }
    coder_.SetOutputPos(out);
    // The rule keeps 16 to 23 bits: bytes beyond those were taken early.
    FillTo(16);
    if (!in_.ended) coder_.SetHeldBegin(in_.next - (in_.count - 16) / 8);
}

}  // namespace

void ExpandLh5(TCoderContext& coder, int32_t count) {
    if (count == 0) return;
    auto decoder = std::make_unique<Lh5Decoder>(coder);
    decoder->Expand(count);
}

}  // namespace gta3
