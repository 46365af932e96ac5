// Method 2 ("LZH"): the LZHUF scheme.
//
// LZSS over a 4096-byte ring window. Literal bytes (symbols 0..255) and match
// lengths 3..60 (symbols 256..313) share one adaptive Huffman code whose tree
// counts every decoded symbol. A match is followed by its offset d (0..4095,
// the copy starts d + 1 bytes behind the write position): the upper six bits
// of d in a fixed prefix code of 3 to 8 bits, then the lower six bits plain.
// Bits are taken from each byte most significant first.
//
// The tree: nodes 0..626, root 626. LzhChild[n] >= 627 makes n the leaf of
// symbol LzhChild[n] - 627; otherwise n's children are the pair k, k + 1
// (k = LzhChild[n], reached by bit 0 and bit 1). LzhFreq is kept
// non-decreasing by node index; a node whose count overtakes the next one is
// exchanged with the last node of its old count before its parent is counted.
//
// The archive walk reads the next entry header right where the coder leaves
// the file, so the input is taken as the scheme's 16-bit bit reader takes it
// (see TLzhBitInput); the code tree is read through a lookup of its first
// 8 levels (see TLzhModel).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CoderContext.h"

namespace gta3 {

namespace {

constexpr int LzhWindowSize = 4096;
constexpr int LzhWindowMask = LzhWindowSize - 1;
constexpr int LzhMaxMatch = 60;
constexpr int LzhMinMatch = 3;
constexpr int LzhSymbolCount = 256 + LzhMaxMatch - LzhMinMatch + 1;  // 314
constexpr int LzhNodeCount = 2 * LzhSymbolCount - 1;                 // 627
constexpr int LzhRoot = LzhNodeCount - 1;                            // 626
constexpr uint16_t LzhRebuildFreq = 0x8000;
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
        if (coder_.BufferedInput() >= 8 && !coder_.KeyOnInput && !coder_.EndOfInput) {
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
        if (coder_.EndOfInput) byte = 0;  // past the input, or after a cancelled refill
        bits_ |= uint64_t{byte} << (56 - count_);
        count_ += 8;
    }

    TCoderContext& coder_;
    uint64_t bits_ = 0;  // next bit is bit 63; bits below the valid ones are 0
    int count_ = 0;
};

// The adaptive code tree, with a lookup of its first levels.
//
// LzhLookup maps the next kLookupBits input bits to the first node that the
// tree walk reaches and that is a leaf or lies kLookupBits levels below the
// root: entry = node | depth << 10. The walk goes on from that node's
// LzhChild. The entries depend only on the children of the nodes above that
// depth; LzhLookupPath records, for each of those nodes, where it sits:
//
//   LzhLookupPath[n] = 0                     n is not above that depth
//                    = 1 << depth | prefix   n is reached by the `depth`
//                                            bits `prefix` (root: 1)
//
// Counting a symbol changes children only when it swaps two nodes, and most
// swaps happen among rare symbols deep in the tree. A swap that touches a
// recorded node refills just the entries below the two nodes.
class TLzhModel {
public:
    void LzhStartModel();
    // A symbol and the node of its leaf, as the walk found them.
    struct TDecoded {
        int Symbol;
        unsigned Leaf;
    };
    TDecoded LzhDecodeSymbol(TLzhBitInput& input);
    // Counts the symbol just decoded. Taking its leaf from the walk saves
    // looking it up (unless the tree is rebuilt first).
    void LzhUpdateModel(const TDecoded& decoded);

private:
    static constexpr int kLookupBits = 8;

    void LzhRebuildModel();
    int LastOfCount(int from, uint16_t count) const;
    void SwapNodes(int c, int l);
    void BuildLookup();
    void FillLookup(int node, unsigned path);
    void ForgetLookup(int node);

    // [627] is a 0xFFFF sentinel; [628..634] only pad LastOfCount's 8-count reads.
    std::array<uint16_t, LzhNodeCount + 8> LzhFreq{};
    std::array<uint16_t, LzhNodeCount> LzhChild{};
    // [627 + s]: leaf of s; the last entry takes writes that have no place.
    static constexpr unsigned LzhSpareParent = LzhNodeCount + LzhSymbolCount;
    std::array<uint16_t, LzhSpareParent + 1> LzhParent{};
    std::array<uint16_t, 1 << kLookupBits> LzhLookup{};
    std::array<uint16_t, LzhNodeCount> LzhLookupPath{};
};

void TLzhModel::LzhStartModel() {
    for (int s = 0; s < LzhSymbolCount; ++s) {
        LzhFreq[s] = 1;
        LzhChild[s] = static_cast<uint16_t>(s + LzhNodeCount);
        LzhParent[s + LzhNodeCount] = static_cast<uint16_t>(s);
    }
    for (int i = 0, j = LzhSymbolCount; j <= LzhRoot; i += 2, ++j) {
        LzhFreq[j] = static_cast<uint16_t>(LzhFreq[i] + LzhFreq[i + 1]);
        LzhChild[j] = static_cast<uint16_t>(i);
        LzhParent[i] = LzhParent[i + 1] = static_cast<uint16_t>(j);
    }
    LzhFreq[LzhNodeCount] = 0xFFFF;
    LzhParent[LzhRoot] = 0;
    BuildLookup();
}

void TLzhModel::LzhRebuildModel() {
    // Leaves to the front, in order, with their counts halved (rounding up).
    int j = 0;
    for (int i = 0; i < LzhNodeCount; ++i) {
        if (LzhChild[i] >= LzhNodeCount) {
            LzhFreq[j] = static_cast<uint16_t>((LzhFreq[i] + 1) / 2);
            LzhChild[j] = LzhChild[i];
            ++j;
        }
    }
    // Join pairs; each new node goes after every node of a count <= its own.
    for (int i = 0, n = LzhSymbolCount; n <= LzhRoot; i += 2, ++n) {
        const auto f = static_cast<uint16_t>(LzhFreq[i] + LzhFreq[i + 1]);
        int k = n - 1;
        while (f < LzhFreq[k]) --k;
        ++k;
        for (int m = n; m > k; --m) {
            LzhFreq[m] = LzhFreq[m - 1];
            LzhChild[m] = LzhChild[m - 1];
        }
        LzhFreq[k] = f;
        LzhChild[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < LzhNodeCount; ++i) {
        const int k = LzhChild[i];
        LzhParent[k] = static_cast<uint16_t>(i);
        if (k < LzhNodeCount) LzhParent[k + 1] = static_cast<uint16_t>(i);
    }
    BuildLookup();
}

// The last node of the run of nodes counting `count` that reaches node
// from - 1. The counts never decrease by index and the sentinel differs from
// every count, so the first node from `from` on with another count ends the
// run; eight counts are compared at a time (four without SSE2), so that runs
// of rare symbols' equal counts seldom take a second step.
int TLzhModel::LastOfCount(int from, uint16_t count) const {
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi16(static_cast<int16_t>(count));
    for (;; from += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&LzhFreq[from]));
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, pattern)));
        if (equal != 0xFFFF) return from + std::countr_one(equal) / 2 - 1;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t pattern = uint64_t{count} * 0x0001000100010001u;
        for (;; from += 4) {
            uint64_t four;
            std::memcpy(&four, &LzhFreq[from], sizeof four);
            const uint64_t differs = four ^ pattern;
            if (differs != 0) return from + std::countr_zero(differs) / 16 - 1;
        }
    }
    while (LzhFreq[from] == count) ++from;
    return from - 1;
#endif
}

// Exchanges the subtrees hanging at nodes c and l, which lie apart (both
// count the same, so neither is above the other).
void TLzhModel::SwapNodes(int c, int l) {
    const unsigned pathC = LzhLookupPath[c];
    const unsigned pathL = LzhLookupPath[l];
    if ((pathC | pathL) != 0) {
        ForgetLookup(c);
        ForgetLookup(l);
    }
    // A leaf has one entry in LzhParent, a pair of nodes two; the second
    // write of a leaf goes to the spare entry, which spares a branch that
    // guesses wrong about as often as right.
    const unsigned i = LzhChild[c];
    const unsigned j = LzhChild[l];
    LzhParent[i] = static_cast<uint16_t>(l);
    LzhParent[i < LzhNodeCount ? i + 1 : LzhSpareParent] = static_cast<uint16_t>(l);
    LzhChild[l] = static_cast<uint16_t>(i);
    LzhParent[j] = static_cast<uint16_t>(c);
    LzhParent[j < LzhNodeCount ? j + 1 : LzhSpareParent] = static_cast<uint16_t>(c);
    LzhChild[c] = static_cast<uint16_t>(j);
    if (pathC != 0) FillLookup(c, pathC);
    if (pathL != 0) FillLookup(l, pathL);
}

void TLzhModel::LzhUpdateModel(const TDecoded& decoded) {
    unsigned c = decoded.Leaf;
    if (LzhFreq[LzhRoot] == LzhRebuildFreq) {
        LzhRebuildModel();
        c = LzhParent[static_cast<unsigned>(decoded.Symbol) + LzhNodeCount];
    }
    do {
        const auto k = static_cast<uint16_t>(LzhFreq[c] + 1);
        LzhFreq[c] = k;
        if (k > LzhFreq[c + 1]) {
            // Nodes c + 1 .. l all count k - 1: l is the last of them.
            const int l = LastOfCount(c + 2, static_cast<uint16_t>(k - 1));
            LzhFreq[c] = LzhFreq[l];
            LzhFreq[l] = k;
            SwapNodes(c, l);
            c = l;
        }
        c = LzhParent[c];
    } while (c != 0);
}

// Records `node` and the nodes below it down to the lookup's depth, and
// points the entries of their bits there.
void TLzhModel::FillLookup(int node, unsigned path) {
    for (;;) {
        const int depth = std::bit_width(path) - 1;
        const int child = LzhChild[node];
        if (depth < kLookupBits) LzhLookupPath[node] = static_cast<uint16_t>(path);
        if (child >= LzhNodeCount || depth == kLookupBits) {
            const int shift = kLookupBits - depth;
            const auto entry = static_cast<uint16_t>(node | depth << 10);
            uint16_t* out = &LzhLookup[(path - (1u << depth)) << shift];
            for (unsigned n = 1u << shift; n > 0; --n) *out++ = entry;
            return;
        }
        FillLookup(child, path << 1);
        node = child + 1;
        path = path << 1 | 1;
    }
}

// Drops the records of `node` and of the recorded nodes below it.
void TLzhModel::ForgetLookup(int node) {
    while (LzhLookupPath[node] != 0) {
        LzhLookupPath[node] = 0;
        const int child = LzhChild[node];
        if (child >= LzhNodeCount) return;
        ForgetLookup(child);
        node = child + 1;
    }
}

void TLzhModel::BuildLookup() {
    LzhLookupPath.fill(0);
    FillLookup(LzhRoot, 1);
}

TLzhModel::TDecoded TLzhModel::LzhDecodeSymbol(TLzhBitInput& input) {
    unsigned node = LzhRoot;
    if (input.Count() >= kLookupBits + 8) {
        const unsigned entry = LzhLookup[input.Peek(kLookupBits)];
        input.Skip(static_cast<int>(entry >> 10));
        node = entry & 1023;
    }
    unsigned c = LzhChild[node];
    while (c < LzhNodeCount) {
        node = c + input.ReadBit();
        c = LzhChild[node];
    }
    return {static_cast<int>(c) - LzhNodeCount, node};
}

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
    std::array<uint8_t, LzhWindowSize> LzhWindow{};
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
    model_.LzhStartModel();
    // Positions from LzhPrefillLength on stay zero until written: a stream of
    // the scheme's encoder never reads them first, a damaged one reads zeros.
    std::fill_n(LzhWindow.begin(), LzhPrefillLength, uint8_t{0x20});
    int r = LzhPrefillLength;
    int64_t produced = 0;
    while (produced < count) {
        input_.TopUp();
        const TLzhModel::TDecoded decoded = model_.LzhDecodeSymbol(input_);
        model_.LzhUpdateModel(decoded);
        const int symbol = decoded.Symbol;
        if (symbol < 256) {
            const auto byte = static_cast<uint8_t>(symbol);
            coder_.PutByte(byte);
            LzhWindow[r] = byte;
            r = (r + 1) & LzhWindowMask;
            ++produced;
        } else {
            const int start = r - LzhDecodeOffset() - 1;
            const int length = symbol - 256 + LzhMinMatch;
            // One byte at a time: a source overlapping the bytes being written repeats them.
            for (int k = 0; k < length; ++k) {
                const uint8_t byte = LzhWindow[(start + k) & LzhWindowMask];
                coder_.PutByte(byte);
                LzhWindow[r] = byte;
                r = (r + 1) & LzhWindowMask;
            }
            produced += length;
        }
    }
}

}  // namespace

void TCoderContext::ExpandLzh(int32_t count) {
    if (count == 0) return;
    // Freed on every path, also when PutByte's write throws.
    const auto decoder = std::make_unique<TLzhDecoder>(*this);
    decoder->Expand(count);
}

}  // namespace gta3
