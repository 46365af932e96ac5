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
// 7 levels (see TLzhModel).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "CoderContext.h"
#include "Expanders.h"
#include "FixedFields.h"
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
// keeps up to 63 bits, but it follows the same rule for every byte that
// makes the coder refill from the source: such a byte is taken only by a
// read that finds 8 or fewer bits, exactly where the 16-bit reader takes it.
// Bytes the coder already holds are taken early, which nobody can tell apart
// (no source read, no progress report, no yield). So the source sees the
// same reads, interleaved the same way with the output's block writes.
//
// The reader lives in the symbol loop's frame: its state must stay in
// registers, which the output's byte stores (they may alias anything the
// compiler cannot see is local) would otherwise force back to memory after
// every symbol. So the steps that may refill are static functions that take
// the bits by value and give them back; the held bytes not taken yet, from
// next_ to end_, are handed to and taken back from the frame around them.
// `bits_` holds `count_` bits from bit 63 down; below them are zeros or the
// first bits of the byte at next_ (an eight-byte read puts them there, and
// they are the same when that byte is taken).
//
// TLzhHeldBits is the reader's bits and held bytes: all that a symbol read
// from eight or more held bytes needs, which RunPlenty copies into its own
// frame. TLzhBitInput adds the steps that may refill.
struct TLzhHeldBits {
    uint64_t bits_ = 0;
    int count_ = 0;  // at most 63 between steps
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;

    // True while eight or more bytes are held, which is nearly always: then
    // TopUpPlenty leaves at least 56 bits, more than a symbol takes (a code
    // of at most LzhMaxCodeLength bits and an offset of at most 14), so
    // the symbol's reads need no checks and take no byte from the source.
    bool Plenty() const { return end_ - next_ >= 8; }
    static_assert(LzhMaxCodeLength + 14 <= 56);
    // Adds as many whole held bytes as fit (up to seven) in one step, with
    // no branch on how many bits are left.
    void TopUpPlenty() {
        bits_ |= LoadBigEndian64(next_) >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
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
    // The next bit, which must be held.
    unsigned TakeBit() {
        const auto bit = static_cast<unsigned>(bits_ >> 63);
        Skip(1);
        return bit;
    }
};

class TLzhBitInput : public TLzhHeldBits {
public:
    explicit TLzhBitInput(TCoderContext& coder) : coder_(coder) { TakeHeld(); }

    // When fewer than eight bytes are held: adds four if that many are and
    // they fit; never refills.
    void TopUp() { Careful(&TopUpCarefully); }

    unsigned ReadBit() {
        if (count_ <= 8) [[unlikely]] Careful(&Prepare);
        return TakeBit();
    }
    // The next n bits, 1 <= n <= 8.
    unsigned ReadBits(int n) {
        if (count_ <= 8) [[unlikely]] Careful(&Prepare);
        const auto bits = static_cast<unsigned>(bits_ >> (64 - n));
        Skip(n);
        return bits;
    }

    // Hands the bytes not taken back to the frame (before the frame reads
    // its position, or anything that may raise outside the reader).
    void GiveBack() const { coder_.SetHeldBegin(next_); }

private:
    struct TBits {
        uint64_t Bits;
        int Count;  // at most 63 between steps
    };
    using TCarefulStep = TBits (*)(TCoderContext&, TBits);

    void Careful(TCarefulStep step) {
        GiveBack();
        const TBits after = step(coder_, {bits_, count_});
        bits_ = after.Bits;
        count_ = after.Count;
        TakeHeld();
    }
    void TakeHeld() {
        next_ = coder_.HeldBegin();
        // Past the input the bytes read as zeros, whatever is held.
        end_ = coder_.EndOfInput() ? next_ : coder_.HeldEnd();
    }

    static TBits TopUpCarefully(TCoderContext& coder, TBits in) {
        if (in.Count > 31 || coder.BufferedInput() < 4) return in;
        for (int n = 0; n < 4; ++n) Append(in, coder.NextByte(), coder);
        return in;
    }
    static TBits Prepare(TCoderContext& coder, TBits in) {
        // The one byte the 16-bit reader takes here; NextByte may refill.
        if (coder.BufferedInput() == 0) Append(in, coder.NextByte(), coder);
        // The bytes of the chunk at hand, one by one: near its end a fixed
        // step of four may not be there.
        for (int32_t n = coder.BufferedInput(); n > 0 && in.Count <= 55; --n) Append(in, coder.NextByte(), coder);
        return in;
    }
    static void Append(TBits& in, uint8_t byte, const TCoderContext& coder) {
        if (coder.EndOfInput()) byte = 0;  // past the input, or after a cancelled refill
        in.Bits |= uint64_t{byte} << (56 - in.Count);
        in.Count += 8;
    }

    TCoderContext& coder_;
};

// With kPlenty all 14 bits are held.
template <bool kPlenty, typename TInput>
int LzhDecodeOffset(TInput& input) {
    // The scheme reads a byte b, then the L - 2 bits after it: L + 6 bits.
    const auto direct = [&input] {
        const unsigned bits = input.Peek14();
        const unsigned b = bits >> 6;
        const int length = LzhOffsetCodeLen[b];
        input.Skip(length + 6);
        return static_cast<int>(LzhOffsetUpper[b] << 6 | ((bits >> (8 - length)) & 63));
    };
    if constexpr (kPlenty) {
        return direct();
    } else {
        if (input.Count() >= 16 + 1) [[likely]] return direct();
        const unsigned b = input.ReadBits(8);
        const unsigned upper = LzhOffsetUpper[b];
        const int length = LzhOffsetCodeLen[b];
        const unsigned x = input.ReadBits(length - 2);
        return static_cast<int>((upper << 6) | (((b << (length - 2)) | x) & 63));
    }
}

// Decodes, counts and writes one symbol; with kPlenty the reads need no
// checks (see TLzhHeldBits::Plenty).
template <bool kPlenty, typename TInput>
uint8_t* Step(TLzhModel& model, TInput& input, uint8_t* out) {
    const TLzhModel::TDecoded decoded = model.LzhDecodeSymbol<kPlenty>(input);
    model.LzhUpdateModel(decoded);
    const int symbol = decoded.Symbol;
    if (symbol < 256) {
        *out = static_cast<uint8_t>(symbol);
        return out + 1;
    }
    const auto distance = static_cast<unsigned>(LzhDecodeOffset<kPlenty>(input)) + 1;
    const auto length = static_cast<unsigned>(symbol - 256 + LzhMinMatch);
    CopyMatch(out, distance, length);
    return out + length;
}

// Symbols while eight or more bytes are held and the output is short of
// `goal`. A function of its own, which makes no call but on a count's
// uncommon steps, with all its state local: the compiler keeps that state
// in registers for this loop alone.
[[gnu::noinline]] uint8_t* RunPlenty(TLzhModel& model, TLzhHeldBits& input, uint8_t* out, uint8_t* const goal) {
    TLzhHeldBits held = input;
    do {
        held.TopUpPlenty();
        out = Step<true>(model, held, out);
    } while (out < goal && held.Plenty());
    input = held;
    return out;
}

void Expand(TCoderContext& coder, TLzhModel& model, int32_t count) {
    // The output is the window: the scheme's ring of 4096 starts as 4036
    // spaces followed by the 60 places the first bytes go to, which read as
    // zeros until written (a stream of the scheme's encoder never reads
    // them first, a damaged one reads zeros). So behind the first byte lie
    // 4036 spaces and, before those, 60 zeros.
    uint8_t* out = coder.BeginOutput(' ');
    std::fill_n(out - LzhWindowSize, LzhWindowSize - LzhPrefillLength, uint8_t{0});
    TLzhBitInput input(coder);
    for (;;) {
        uint8_t* const goal = coder.OutputGoal(count, LzhMaxMatch);
        while (out < goal) {
            if (input.Plenty()) {
                out = RunPlenty(model, input, out, goal);
            } else {
                coder.SetOutputPos(out);  // a refill may raise
                input.TopUp();
                out = Step<false>(model, input, out);
            }
        }
        input.GiveBack();
        if (coder.OutputDone(out, count)) break;
        out = coder.DrainOutput(out);
    }
    coder.SetOutputPos(out);
}

}  // namespace

void ExpandLzh(TCoderContext& coder, int32_t count) {
    if (count == 0) return;
    // Freed on every path, also when a write throws.
    const auto model = std::make_unique<TLzhModel>();
    Expand(coder, *model, count);
}

}  // namespace gta3
