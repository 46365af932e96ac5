// The adaptive Huffman model of method 2 (LZHUF), one type for both
// directions: the coder reads a symbol's code off the tree and the expander
// walks the tree by the input bits, and both count every symbol the same
// way, so the two trees stay equal symbol by symbol.
//
// Symbols: 0..255 literal bytes, 256..313 match lengths 3..60.
//
// The tree: nodes 0..626, root 626. LzhChild[n] >= 627 makes n the leaf of
// symbol LzhChild[n] - 627; otherwise n's children are the pair k, k + 1
// (k = LzhChild[n], reached by bit 0 and bit 1). LzhParent[n] is n's parent
// for every node but the root, and LzhParent[627 + s] the leaf of s.
// LzhFreq is kept non-decreasing by node index; a node whose count overtakes
// the next one is exchanged with the last node of its old count before its
// parent is counted. When the root's count reaches 0x8000 the tree is rebuilt
// from the leaves' halved counts before the next symbol is counted.
//
// For the expander the model also keeps a lookup of the tree's first
// kLookupBits levels (LzhLookup): entry = node | depth << 10, the first node
// the walk by the next kLookupBits input bits reaches that is a leaf or lies
// kLookupBits levels below the root. The entries depend only on the
// children of the nodes above that depth; LzhLookupPath records, for each of
// those nodes, where it sits:
//
//   LzhLookupPath[n] = 0                     n is not above that depth
//                    = 1 << depth | prefix   n is reached by the `depth`
//                                            bits `prefix` (root: 1)
//
// Counting a symbol changes children only when it swaps two nodes, and most
// swaps happen among rare symbols deep in the tree. A swap that touches a
// recorded node refills just the entries below the two nodes. The count
// uses the records too: above the first recorded node on a leaf's way up,
// the way is listed per place (LzhAbove), so its counts are read side by
// side rather than one parent load after another (see CountAbove).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gta3 {

inline constexpr int LzhWindowSize = 4096;
inline constexpr int LzhMinMatch = 3;
inline constexpr int LzhMaxMatch = 60;
inline constexpr int LzhSymbolCount = 256 + LzhMaxMatch - LzhMinMatch + 1;  // 314
inline constexpr int LzhNodeCount = 2 * LzhSymbolCount - 1;                 // 627
inline constexpr int LzhRoot = LzhNodeCount - 1;                            // 626
// The longest code the tree can give. The counting keeps it a Huffman tree
// of its leaves' counts (each >= 1, at most 0x8000 in all), and a Huffman
// code of length n needs a total count of at least Fibonacci(n + 2):
// Fibonacci(23) = 28657 <= 0x8000 < Fibonacci(24).
inline constexpr int LzhMaxCodeLength = 21;

class TLzhModel {
public:
    // The tree every entry starts with: all counts 1.
    TLzhModel() { LzhStartModel(); }
    void LzhStartModel();

    // A symbol and the node of its leaf.
    struct TDecoded {
        int Symbol;
        unsigned Leaf;
    };

    // Expander: the next symbol, walking the tree by the bits of `input`
    // (Count, Peek, Skip, ReadBit, TakeBit), through the lookup when enough
    // bits are held that no byte is taken early. With kPlenty the caller
    // holds at least LzhMaxCodeLength bits, so no read checks.
    template <bool kPlenty, typename TInput>
    TDecoded LzhDecodeSymbol(TInput& input) const;

    // Coder: the bits that lead from the root to the leaf of `symbol`, root
    // first, in the low `length` bits of the result.
    uint64_t LzhCodeOf(int symbol, int& length) const;

    // Counts the symbol just decoded. Taking its leaf from the walk saves
    // looking it up (unless the tree is rebuilt first).
    void LzhUpdateModel(const TDecoded& decoded);
    // Counts `symbol` (0..313), as the coder does after writing its code.
    void LzhUpdateSymbol(int symbol) {
        LzhUpdateModel({symbol, LzhParent[static_cast<unsigned>(symbol) + LzhNodeCount]});
    }

private:
    static constexpr int kLookupBits = 7;
    static constexpr uint16_t LzhRebuildFreq = 0x8000;

    // What CountCommon returns when it has counted the symbol.
    static constexpr std::size_t kCounted = LzhNodeCount;

    void LzhRebuildModel();
    std::size_t CountCommon(std::size_t c);
    void LzhCountRest(int symbol, std::size_t c);
    std::size_t CountStep(std::size_t c);
    bool CountAbove(unsigned path);
    int LastOfCount(int from, uint16_t count) const;
    void SwapApart(std::size_t c, std::size_t l);
    void SwapNodes(int c, int l);
    void BuildLookup();
    void FillLookup(int node, unsigned path);
    void ForgetLookup(int node);

    // [627] is a 0xFFFF sentinel; after it come the spare nodes of LzhAbove,
    // each followed by its next count, which also pad LastOfCount's 8-count
    // reads.
    std::array<uint16_t, LzhNodeCount + 1 + 2 * (kLookupBits - 1)> LzhFreq{};
    std::array<uint16_t, LzhNodeCount> LzhChild{};
    // [627 + s]: leaf of s; the last entry takes writes that have no place.
    static constexpr unsigned LzhSpareParent = LzhNodeCount + LzhSymbolCount;
    std::array<uint16_t, LzhSpareParent + 1> LzhParent{};
    std::array<uint16_t, 1 << kLookupBits> LzhLookup{};
    std::array<uint16_t, LzhNodeCount> LzhLookupPath{};
    // LzhAbove[1 << depth | prefix] lists the node there and the nodes above
    // it up to the root's child (`depth` nodes), then spare nodes to fill
    // kAboveLanes: LzhFreq[LzhSpareNode(j)] counts symbols that pass lane j
    // unused and LzhFreq[LzhSpareNode(j) + 1] is 0xFFFF, so a spare never
    // overtakes (it is reset with the tree, so it counts fewer symbols than
    // the root can before a rebuild, far below 0xFFFF).
    // Places no longer in the tree keep stale lists; nothing reads them.
    // A list is padded to eight entries, so that each lies in one aligned
    // 16 bytes.
    static constexpr std::size_t kAboveLanes = kLookupBits - 1;
    static_assert(kAboveLanes <= 8);
    static constexpr uint16_t LzhSpareNode(std::size_t j) { return static_cast<uint16_t>(LzhNodeCount + 1 + 2 * j); }
    std::array<std::array<uint16_t, 8>, 1 << kLookupBits> LzhAbove{};
};

// The tree walk and the counting run once per symbol in both directions;
// they are defined here so that each direction's symbol loop inlines them.

template <bool kPlenty, typename TInput>
TLzhModel::TDecoded TLzhModel::LzhDecodeSymbol(TInput& input) const {
    unsigned node = LzhRoot;
    if (kPlenty || input.Count() >= kLookupBits + 8) [[likely]] {
        const unsigned entry = LzhLookup[input.Peek(kLookupBits)];
        input.Skip(static_cast<int>(entry >> 10));
        node = entry & 1023;
    }
    unsigned c = LzhChild[node];
    while (c < LzhNodeCount) {
        if constexpr (kPlenty) {
            node = c + input.TakeBit();
        } else {
            node = c + input.ReadBit();
        }
        c = LzhChild[node];
    }
    return {static_cast<int>(c) - LzhNodeCount, node};
}

inline uint64_t TLzhModel::LzhCodeOf(int symbol, int& length) const {
    uint64_t code = 0;
    length = 0;
    for (unsigned node = LzhParent[static_cast<unsigned>(symbol) + LzhNodeCount]; node != LzhRoot;
         node = LzhParent[node]) {
        const unsigned bit = node - LzhChild[LzhParent[node]];
        code |= uint64_t{bit} << length;
        ++length;
    }
    return code;
}

// The last node of the run of nodes counting `count` that reaches node
// from - 1. The counts never decrease by index and the sentinel differs from
// every count, so the first node from `from` on with another count ends the
// run; eight counts are compared at a time (four without SSE2), so that runs
// of rare symbols' equal counts seldom take a second step.
inline int TLzhModel::LastOfCount(int from, uint16_t count) const {
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi16(static_cast<int16_t>(count));
    for (;; from += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&LzhFreq[from]));
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, pattern)));
        // ~equal is never 0: its upper 16 bits are set.
        if (equal != 0xFFFF) return from + __builtin_ctz(~equal) / 2 - 1;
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
// count the same, so neither is above the other), or are one node: then
// every write puts back what was there.
inline void TLzhModel::SwapApart(std::size_t c, std::size_t l) {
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
}

// Counts the node at `path` and every node above it but the root, when none
// of them overtakes its next node; otherwise counts nothing and says so.
// The nodes are listed by the path alone (LzhAbove), and always kAboveLanes
// of them, so that no branch waits on the depth. A node overtakes exactly
// when it counts as many as its next node (counts never decrease by index),
// and all lanes are compared before any is counted: that is what the walk
// would see, counting them one by one from the bottom, as a node's next
// node is never one counted before it (those lie below it: they count
// less, so they come first). Most swaps happen below the lookup's levels;
// above them, few symbols (under 1% of a mixed corpus) see one.
inline bool TLzhModel::CountAbove(unsigned path) {
    std::array<unsigned, kAboveLanes> nodes;
    std::copy_n(LzhAbove[path].begin(), kAboveLanes, nodes.begin());
#if defined(__SSE2__)
    // Each lane's count and next count as one 32-bit word, six words in
    // two vectors; the upper two words of `high` are zero, and are masked.
    static_assert(kAboveLanes == 6);
    const auto pair = [this, &nodes](std::size_t i) {
        uint32_t word;
        std::memcpy(&word, &LzhFreq[nodes[i]], sizeof word);
        return _mm_cvtsi32_si128(static_cast<int>(word));
    };
    const __m128i low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(0), pair(1)), _mm_unpacklo_epi32(pair(2), pair(3)));
    const __m128i high = _mm_unpacklo_epi32(pair(4), pair(5));
    const auto ties = [](__m128i words) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(words, _mm_srli_epi32(words, 16))));
    };
    const bool overtakes = ((ties(low) & 0x3333u) | (ties(high) & 0x33u)) != 0;
#else
    bool overtakes = false;
    for (const unsigned node : nodes) overtakes |= LzhFreq[node] == LzhFreq[node + 1];
#endif
    if (overtakes) [[unlikely]] return false;
    for (const unsigned node : nodes) ++LzhFreq[node];
    ++LzhFreq[LzhRoot];
    return true;
}

// The common steps of a count, from the leaf c: up to the lookup's levels
// one node at a time, exchanging nodes there; then the rest at once, where
// no node there overtakes (CountAbove). Returns kCounted, or the node not
// counted yet where a step needs more: a rebuild, an exchange with a node
// the lookup records, an overtake at the lookup's levels. LzhCountRest goes
// on from there. A 64-bit index lets each count and the next be read at one
// address plus 0 and 2, with no 32-bit wrap to keep apart.
inline std::size_t TLzhModel::CountCommon(std::size_t c) {
    if (LzhFreq[LzhRoot] == LzhRebuildFreq) [[unlikely]] return c;
    // The leaf is never the root, which has a path.
    if (LzhLookupPath[c] == 0) {
        // The leaf's step has no branch on whether the leaf ties with its
        // next node (below the lookup's levels it does three times in four,
        // which no guess gets right often): l is the last node of the
        // leaf's count, c itself when there is no tie, and exchanging c
        // with itself changes nothing.
        const uint16_t f = LzhFreq[c];
        const auto l = static_cast<std::size_t>(LastOfCount(static_cast<int>(c) + 1, f));
        if (LzhLookupPath[l] != 0) [[unlikely]] return c;
        LzhFreq[l] = static_cast<uint16_t>(f + 1);
        SwapApart(c, l);
        c = LzhParent[l];
    }
    while (LzhLookupPath[c] == 0) {
        uint16_t* const freq = &LzhFreq[c];
        const auto k = static_cast<uint16_t>(freq[0] + 1);
        if (k > freq[1]) {
            // Nodes c + 1 .. l all count k - 1: l is the last of them. After
            // the exchange c's place still counts k - 1, and l's counts k.
            const auto l = static_cast<std::size_t>(LastOfCount(static_cast<int>(c) + 2, static_cast<uint16_t>(k - 1)));
            if (LzhLookupPath[l] != 0) [[unlikely]] return c;
            LzhFreq[l] = k;
            SwapApart(c, l);
            c = l;
        } else {
            freq[0] = k;
        }
        c = LzhParent[c];
    }
    return CountAbove(LzhLookupPath[c]) ? kCounted : c;
}

inline void TLzhModel::LzhUpdateModel(const TDecoded& decoded) {
    const std::size_t c = CountCommon(decoded.Leaf);
    if (c != kCounted) [[unlikely]] LzhCountRest(decoded.Symbol, c);
}

}  // namespace gta3
