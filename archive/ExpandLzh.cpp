// Method 2 ("LZH"): the LZHUF scheme.
//
// LZSS over a 4096-byte ring window. Literal bytes (symbols 0..255) and match
// lengths 3..60 (symbols 256..313) share one adaptive Huffman code whose tree
// counts every decoded symbol. A match is followed by its offset d (0..4095,
// the copy starts d + 1 bytes behind the write position): the upper six bits
// of d in a fixed prefix code of 3 to 8 bits, then the lower six bits plain.
// Bits are taken from each byte most significant first.
//
// The code tree and its counting are TLzhModel (LzhModel.h), shared with
// the coder.
//
// The archive walk reads the next entry header right where the coder leaves
// the file, so the input is taken as the scheme's 16-bit bit reader takes it
// (see TLzhBitInput); the code tree is read through a lookup of its first
// 8 levels (see TLzhModel).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "CoderContext.h"
#include "Expanders.h"
#include "LzhModel.h"
#include "MatchCopy.h"

namespace gta3 {

namespace {

constexpr int LzhPrefillLength = LzhWindowSize - LzhMaxMatch;        // 4036

// Code lengths of the upper six offset bits u: 3 bits for u = 0, 4 for
// 1..3, 5 for 4..11, 6 for 12..23, 7 for 24..47, 8 for 48..63. The code is
// canonical in increasing u, so the next 8 input bits, taken as an index,
// fall into a run of 2^(8 - length) entries per u laid out from u = 0 at
// index 0 up to u = 63 at index 255. The tables map those 8 bits to u and to
// the code's length.
constexpr int LzhOffsetCodeLength(int u) {
    return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

template <bool kLength>
constexpr std::array<uint8_t, 256> BuildOffsetTable() {
    std::array<uint8_t, 256> table{};
    int b = 0;
    for (int u = 0; u < 64; ++u) {
        const int length = LzhOffsetCodeLength(u);
        for (int n = 0; n < (1 << (8 - length)); ++n) {
            table[b++] = static_cast<uint8_t>(kLength ? length : u);
        }
    }
    return table;
}

constexpr std::array<uint8_t, 256> LzhOffsetUpper = BuildOffsetTable<false>();
constexpr std::array<uint8_t, 256> LzhOffsetCodeLen = BuildOffsetTable<true>();

static_assert(LzhOffsetUpper[31] == 0 && LzhOffsetUpper[32] == 1 && LzhOffsetUpper[240] == 48);
static_assert(LzhOffsetCodeLen[0] == 3 && LzhOffsetCodeLen[47] == 4 && LzhOffsetCodeLen[255] == 8);

// The scheme's own reader (which decides how far into the archive file the
// coder gets) keeps a 16-bit buffer and takes one byte before any read that
// finds 8 or fewer bits left; every read takes at most 8 bits. This reader
// keeps up to 64 bits, but it follows the same rule for every byte that
// makes the coder refill from the source: such a byte is taken only by a
// read that finds 8 or fewer bits, exactly where the 16-bit reader takes it.
// Bytes the coder already holds are taken early, which nobody can tell apart
// (no source read, no progress report, no yield). So the source sees the
// same reads, interleaved the same way with the output's block writes.
class TLzhBitInput {
public:
    explicit TLzhBitInput(TCoderContext& coder) : coder_(coder) {}

    // Adds as many whole held bytes as fit (up to seven); never refills.
    // While eight or more plain bytes are held, which is nearly always, this
    // takes them in one step without a branch on how many bits are left.
    void TopUp() {
        if (coder_.BufferedInput() >= 8 && !coder_.EndOfInput()) {
            const int take = std::min(7, (64 - count_) >> 3);
            const uint64_t fresh = coder_.PeekHeld64() & ~(~uint64_t{0} >> (8 * take));
            bits_ |= fresh >> (count_ & 63);  // count_ is 64 only when take is 0
            count_ += 8 * take;
            coder_.DropHeld(take);
            return;
        }
        if (count_ > 32 || coder_.BufferedInput() < 4) return;
        for (int n = 0; n < 4; ++n) Append(coder_.NextByte());
    }

    // Valid bits in the buffer; a caller taking up to n bits without
    // Prepare must see at least n + 8, which leaves every 1-bit read of the
    // 16-bit reader at least 9 bits.
    int Count() const { return count_; }
    // The next n bits, 1 <= n <= 32, as a number.
    unsigned Peek(int n) const { return static_cast<unsigned>(bits_ >> (64 - n)); }
    // The next 14 bits as the low bits of the result.
    unsigned Peek14() const { return static_cast<unsigned>(bits_ >> 50); }
    void Skip(int n) {
        bits_ <<= n;
        count_ -= n;
    }

    unsigned ReadBit() {
        Prepare();
        const auto bit = static_cast<unsigned>(bits_ >> 63);
        Skip(1);
        return bit;
    }
    // The next n bits, 1 <= n <= 8.
    unsigned ReadBits(int n) {
        Prepare();
        const auto bits = static_cast<unsigned>(bits_ >> (64 - n));
        Skip(n);
        return bits;
    }

private:
    void Prepare() {
        if (count_ > 8) return;
        // The one byte the 16-bit reader takes here; NextByte may refill.
        if (coder_.BufferedInput() == 0) Append(coder_.NextByte());
        // The bytes of the chunk at hand, one by one: near its end a fixed
        // step of four may not be there.
        for (int32_t n = coder_.BufferedInput(); n > 0 && count_ <= 56; --n) Append(coder_.NextByte());
    }
    void Append(uint8_t byte) {
        if (coder_.EndOfInput()) byte = 0;  // past the input, or after a cancelled refill
        bits_ |= uint64_t{byte} << (56 - count_);
        count_ += 8;
    }

    TCoderContext& coder_;
    uint64_t bits_ = 0;  // next bit is bit 63; bits below the valid ones are 0
    int count_ = 0;
};

// The decoder's state for one entry.
class TLzhDecoder {
public:
    explicit TLzhDecoder(TCoderContext& coder) : coder_(coder), input_(coder) {}

    void Expand(int32_t count);

private:
    int LzhDecodeOffset();

    TCoderContext& coder_;
    TLzhBitInput input_;
    TLzhModel model_;
};

int TLzhDecoder::LzhDecodeOffset() {
    // The scheme reads a byte b, then the L - 2 bits after it: L + 6 bits.
    if (input_.Count() >= 16 + 1) {
        const unsigned bits = input_.Peek14();
        const unsigned b = bits >> 6;
        const int length = LzhOffsetCodeLen[b];
        input_.Skip(length + 6);
        return static_cast<int>(LzhOffsetUpper[b] << 6 | ((bits >> (8 - length)) & 63));
    }
    const unsigned b = input_.ReadBits(8);
    const unsigned upper = LzhOffsetUpper[b];
    const int length = LzhOffsetCodeLen[b];
    const unsigned x = input_.ReadBits(length - 2);
    return static_cast<int>((upper << 6) | (((b << (length - 2)) | x) & 63));
}

void TLzhDecoder::Expand(int32_t count) {
    // The output is the window: the scheme's ring of 4096 starts as 4036
    // spaces followed by the 60 places the first bytes go to, which read as
    // zeros until written (a stream of the scheme's encoder never reads
    // them first, a damaged one reads zeros). So behind the first byte lie
    // 4036 spaces and, before those, 60 zeros.
    uint8_t* out = coder_.BeginOutput(' ');
    std::fill_n(out - LzhWindowSize, LzhWindowSize - LzhPrefillLength, uint8_t{0});
    for (;;) {
        uint8_t* const goal = coder_.OutputGoal(count, LzhMaxMatch);
        while (out < goal) {
            coder_.SetOutputPos(out);  // a refill may raise
            input_.TopUp();
            const TLzhModel::TDecoded decoded = model_.LzhDecodeSymbol(input_);
            model_.LzhUpdateModel(decoded);
            const int symbol = decoded.Symbol;
            if (symbol < 256) {
                *out++ = static_cast<uint8_t>(symbol);
            } else {
                const auto distance = static_cast<unsigned>(LzhDecodeOffset()) + 1;
                const auto length = static_cast<unsigned>(symbol - 256 + LzhMinMatch);
                CopyMatch(out, distance, length);
                out += length;
            }
        }
        if (coder_.OutputDone(out, count)) break;
        out = coder_.DrainOutput(out);
    }
    coder_.SetOutputPos(out);
}

}  // namespace

void ExpandLzh(TCoderContext& coder, int32_t count) {
    if (count == 0) return;
    // Freed on every path, also when PutByte's write throws.
    const auto decoder = std::make_unique<TLzhDecoder>(coder);
    decoder->Expand(count);
}

}  // namespace gta3
