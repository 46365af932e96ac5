#include "LzhModel.h"

#include <algorithm>

namespace gta3 {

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
    // Halving keeps the leaves' counts in order and every insertion keeps
    // nodes 0..n-1 in order, so the place is found by halving the range.
    for (int i = 0, n = LzhSymbolCount; n <= LzhRoot; i += 2, ++n) {
        const auto f = static_cast<uint16_t>(LzhFreq[i] + LzhFreq[i + 1]);
        const auto k = static_cast<int>(std::upper_bound(LzhFreq.begin(), LzhFreq.begin() + n, f) - LzhFreq.begin());
        std::copy_backward(LzhFreq.begin() + k, LzhFreq.begin() + n, LzhFreq.begin() + n + 1);
        std::copy_backward(LzhChild.begin() + k, LzhChild.begin() + n, LzhChild.begin() + n + 1);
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

// The count's other steps, from node c on, which is not counted yet: a
// rebuild first when the root has reached LzhRebuildFreq (then from the
// symbol's new leaf), and then every step up to the root with SwapNodes,
// which keeps the lookup.
void TLzhModel::LzhCountRest(int symbol, std::size_t c) {
    if (LzhFreq[LzhRoot] == LzhRebuildFreq) {
        LzhRebuildModel();
        c = LzhParent[static_cast<unsigned>(symbol) + LzhNodeCount];
    }
    do {
        c = CountStep(c);
    } while (c != LzhRoot);
    ++LzhFreq[LzhRoot];
}

// Counts node c and returns the node to count next: c's parent, or the
// parent of the node c was exchanged with.
std::size_t TLzhModel::CountStep(std::size_t c) {
    uint16_t* const freq = &LzhFreq[c];
    const auto k = static_cast<uint16_t>(freq[0] + 1);
    freq[0] = k;
    if (k > freq[1]) {
        // Nodes c + 1 .. l all count k - 1: l is the last of them.
        const int l = LastOfCount(static_cast<int>(c) + 2, static_cast<uint16_t>(k - 1));
        freq[0] = LzhFreq[l];
        LzhFreq[l] = k;
        SwapNodes(static_cast<int>(c), l);
        c = static_cast<std::size_t>(l);
    }
    return LzhParent[c];
}

// Exchanges the subtrees at c and l (see SwapApart) and the lookup's
// records and entries below them.
void TLzhModel::SwapNodes(int c, int l) {
    const unsigned pathC = LzhLookupPath[c];
    const unsigned pathL = LzhLookupPath[l];
    if ((pathC | pathL) != 0) {
        ForgetLookup(c);
        ForgetLookup(l);
    }
    SwapApart(static_cast<std::size_t>(c), static_cast<std::size_t>(l));
    if (pathC != 0) FillLookup(c, pathC);
    if (pathL != 0) FillLookup(l, pathL);
}

// Records `node` and the nodes below it down to the lookup's depth, and
// points the entries of their bits there.
void TLzhModel::FillLookup(int node, unsigned path) {
    for (;;) {
        const int depth = std::bit_width(path) - 1;
        const int child = LzhChild[node];
        if (depth < kLookupBits) {
            LzhLookupPath[node] = static_cast<uint16_t>(path);
            if (path > 1) {
                auto& above = LzhAbove[path];
                above[0] = static_cast<uint16_t>(node);
                std::copy_n(LzhAbove[path >> 1].begin(), kAboveLanes - 1, above.begin() + 1);
            }
        }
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
    for (std::size_t j = 0; j < kAboveLanes; ++j) {
        LzhAbove[1][j] = LzhSpareNode(j);
        LzhFreq[LzhSpareNode(j)] = 0;
        LzhFreq[LzhSpareNode(j) + 1u] = 0xFFFF;
    }
    LzhLookupPath.fill(0);
    FillLookup(LzhRoot, 1);
}

}  // namespace gta3
