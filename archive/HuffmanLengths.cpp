#include "HuffmanLengths.h"

#include <algorithm>
#include <numeric>

namespace gta3 {

namespace {
constexpr int kLongestCode = 16;
}

std::vector<uint8_t> HuffmanLengths(std::span<const uint32_t> freq, int maxLength) {
    std::vector<uint8_t> lengths(freq.size(), 0);
    std::vector<uint32_t> used;
    for (uint32_t s = 0; s < freq.size(); ++s)
        if (freq[s] != 0) used.push_back(s);
    if (used.size() < 2) return lengths;
    std::stable_sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) { return freq[a] < freq[b]; });

    // Two-queue Huffman: leaves 0..m-1 in rising count, inner nodes m.. in
    // the order they are made (their counts rise too).
    const size_t m = used.size();
    std::vector<uint64_t> weight(2 * m - 1);
    std::vector<size_t> parent(2 * m - 1, 0);
    for (size_t i = 0; i < m; ++i) weight[i] = freq[used[i]];
    size_t leaf = 0, inner = m;
    auto takeSmallest = [&](size_t made) {
        if (leaf < m && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    for (size_t made = m; made < 2 * m - 1; ++made) {
        const size_t a = takeSmallest(made);
        const size_t b = takeSmallest(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
    }
    // Depths from the root (the last node made) down.
    std::vector<int> depth(2 * m - 1, 0);
    for (size_t v = 2 * m - 2; v-- > 0;) depth[v] = depth[parent[v]] + 1;

    std::vector<uint32_t> count(static_cast<size_t>(kLongestCode) + 1, 0);
    for (size_t i = 0; i < m; ++i) ++count[static_cast<size_t>(std::min(depth[i], maxLength))];
    // Leaves pushed up to maxLength overfill the code space; each step takes
    // one leaf off the deepest level and splits a shallower leaf in two,
    // which lowers the overfill by one.
    uint64_t total = 0;
    for (int d = 1; d <= maxLength; ++d) total += uint64_t{count[static_cast<size_t>(d)]} << (maxLength - d);
    while (total > (uint64_t{1} << maxLength)) {
        --count[static_cast<size_t>(maxLength)];
        for (int d = maxLength - 1; d > 0; --d) {
            if (count[static_cast<size_t>(d)] != 0) {
                --count[static_cast<size_t>(d)];
                count[static_cast<size_t>(d) + 1] += 2;
                break;
            }
        }
        --total;
    }
    // The most frequent symbols get the shortest codes.
    size_t d = 1;
    for (size_t i = m; i-- > 0;) {
        while (count[d] == 0) ++d;
        lengths[used[i]] = static_cast<uint8_t>(d);
        --count[d];
    }
    return lengths;
}

std::vector<uint16_t> CanonicalCodes(std::span<const uint8_t> lengths) {
    uint32_t count[kLongestCode + 1] = {};
    for (uint8_t l : lengths)
        if (l != 0 && l <= kLongestCode) ++count[l];
    uint32_t next[kLongestCode + 2] = {};
    for (int l = 1; l <= kLongestCode; ++l) next[l + 1] = (next[l] + count[l]) << 1;
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        const int l = lengths[s];
        if (l == 0 || l > kLongestCode) continue;
        codes[s] = static_cast<uint16_t>(next[l]++);
    }
    return codes;
}

}  // namespace gta3
