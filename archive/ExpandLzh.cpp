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
// Input is taken one byte at a time, only when 8 or fewer bits are left in
// the 16-bit bit buffer: the archive walk reads the next entry header right
// where the coder leaves the file, so no byte may be taken early.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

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

// The decoder's state for one entry.
class TLzhDecoder {
public:
    explicit TLzhDecoder(TCoderContext& coder) : coder_(coder) {}

    void Expand(int32_t count);

private:
    void LzhStartModel();
    void LzhRebuildModel();
    void LzhUpdateModel(int symbol);

    void LzhRefill() {
        if (LzhBitCount <= 8) {
            uint8_t b = coder_.NextByte();
            if (coder_.EndOfInput) b = 0;
            LzhBitBuf = static_cast<uint16_t>(LzhBitBuf | (b << (8 - LzhBitCount)));
            LzhBitCount = static_cast<uint8_t>(LzhBitCount + 8);
        }
    }
    unsigned LzhReadBit() {
        LzhRefill();
        const unsigned bit = LzhBitBuf >> 15;
        LzhBitBuf = static_cast<uint16_t>(LzhBitBuf << 1);
        --LzhBitCount;
        return bit;
    }
    unsigned LzhReadByte() {
        LzhRefill();
        const unsigned byte = LzhBitBuf >> 8;
        LzhBitBuf = static_cast<uint16_t>(LzhBitBuf << 8);
        LzhBitCount = static_cast<uint8_t>(LzhBitCount - 8);
        return byte;
    }
    unsigned LzhReadBits(int n) {
        LzhRefill();
        const unsigned bits = LzhBitBuf >> (16 - n);
        LzhBitBuf = static_cast<uint16_t>(LzhBitBuf << n);
        LzhBitCount = static_cast<uint8_t>(LzhBitCount - n);
        return bits;
    }

    int LzhDecodeSymbol();
    int LzhDecodeOffset();

    TCoderContext& coder_;
    uint16_t LzhBitBuf = 0;
    uint8_t LzhBitCount = 0;
    std::array<uint16_t, LzhNodeCount + 1> LzhFreq{};  // [627] is a 0xFFFF sentinel
    std::array<int16_t, LzhNodeCount> LzhChild{};
    std::array<int16_t, LzhNodeCount + LzhSymbolCount> LzhParent{};  // [627 + s]: leaf of s
    std::array<uint8_t, LzhWindowSize> LzhWindow{};
};

void TLzhDecoder::LzhStartModel() {
    for (int s = 0; s < LzhSymbolCount; ++s) {
        LzhFreq[s] = 1;
        LzhChild[s] = static_cast<int16_t>(s + LzhNodeCount);
        LzhParent[s + LzhNodeCount] = static_cast<int16_t>(s);
    }
    for (int i = 0, j = LzhSymbolCount; j <= LzhRoot; i += 2, ++j) {
        LzhFreq[j] = static_cast<uint16_t>(LzhFreq[i] + LzhFreq[i + 1]);
        LzhChild[j] = static_cast<int16_t>(i);
        LzhParent[i] = LzhParent[i + 1] = static_cast<int16_t>(j);
    }
    LzhFreq[LzhNodeCount] = 0xFFFF;
    LzhParent[LzhRoot] = 0;
    LzhBitBuf = 0;
    LzhBitCount = 0;
}

void TLzhDecoder::LzhRebuildModel() {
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
        LzhChild[k] = static_cast<int16_t>(i);
    }
    for (int i = 0; i < LzhNodeCount; ++i) {
        const int k = LzhChild[i];
        LzhParent[k] = static_cast<int16_t>(i);
        if (k < LzhNodeCount) LzhParent[k + 1] = static_cast<int16_t>(i);
    }
}

void TLzhDecoder::LzhUpdateModel(int symbol) {
    if (LzhFreq[LzhRoot] == LzhRebuildFreq) LzhRebuildModel();
    int c = LzhParent[symbol + LzhNodeCount];
    do {
        const auto k = static_cast<uint16_t>(LzhFreq[c] + 1);
        LzhFreq[c] = k;
        if (k > LzhFreq[c + 1]) {
            int l = c + 2;
            while (k > LzhFreq[l]) ++l;
            --l;
            LzhFreq[c] = LzhFreq[l];
            LzhFreq[l] = k;

            const int i = LzhChild[c];
            LzhParent[i] = static_cast<int16_t>(l);
            if (i < LzhNodeCount) LzhParent[i + 1] = static_cast<int16_t>(l);
            const int j = LzhChild[l];
            LzhChild[l] = static_cast<int16_t>(i);
            LzhParent[j] = static_cast<int16_t>(c);
            if (j < LzhNodeCount) LzhParent[j + 1] = static_cast<int16_t>(c);
            LzhChild[c] = static_cast<int16_t>(j);
            c = l;
        }
        c = LzhParent[c];
    } while (c != 0);
}

int TLzhDecoder::LzhDecodeSymbol() {
    int c = LzhChild[LzhRoot];
    while (c < LzhNodeCount) c = LzhChild[c + LzhReadBit()];
    const int symbol = c - LzhNodeCount;
    LzhUpdateModel(symbol);
    return symbol;
}

int TLzhDecoder::LzhDecodeOffset() {
    const unsigned b = LzhReadByte();
    const unsigned upper = LzhOffsetUpper[b];
    const int length = LzhOffsetCodeLen[b];
    const unsigned x = LzhReadBits(length - 2);
    return static_cast<int>((upper << 6) | (((b << (length - 2)) | x) & 63));
}

void TLzhDecoder::Expand(int32_t count) {
    LzhStartModel();
    // Positions from LzhPrefillLength on stay zero until written: a stream of
    // the scheme's encoder never reads them first, a damaged one reads zeros.
    std::fill_n(LzhWindow.begin(), LzhPrefillLength, uint8_t{0x20});
    int r = LzhPrefillLength;
    int64_t produced = 0;
    while (produced < count) {
        const int symbol = LzhDecodeSymbol();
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
