// The encoder keeps its own plain copy of the adaptive model, written
// straight from the scheme's rules, so round trips check the reader's model
// against a second implementation.
#include "LzhEncoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace gta3::test {

namespace {

// 256 literals and the 58 match lengths 3..60.
constexpr int kSymbols = 314;
constexpr int kNodes = 2 * kSymbols - 1;  // 627; a child value >= kNodes is a leaf
constexpr int kRoot = kNodes - 1;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 60;
constexpr int kWindow = 4096;

// The adaptive Huffman tree of the literals and match lengths.
class LzhModel {
public:
    LzhModel() {
        for (int s = 0; s < kSymbols; ++s) {
            freq_[s] = 1;
            child_[s] = s + kNodes;
            parent_[s + kNodes] = s;
        }
        // Joins neighbours into parents, from nodes 0 and 1 under node 314 up to nodes 624 and 625
        // under the root, 626. Counts never fall as the node number rises, and Update and Rebuild
        // keep it so.
        for (int i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            child_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        // A sentinel past the root: no count gets above 0x8000, so Update's search for a larger
        // count ends here at the latest.
        freq_[kNodes] = 0xFFFF;
        parent_[kRoot] = 0;
    }

    // The bits that lead from the root to the leaf of `symbol`, root first,
    // in the low `length` bits of the result.
    uint64_t CodeOf(int symbol, int& length) const {
        uint64_t code = 0;
        length = 0;
        for (int node = parent_[symbol + kNodes]; node != kRoot; node = parent_[node]) {
            // 0 for the first child of the pair, 1 for the second. The walk starts at the leaf, so
            // the step nearest the root lands in the highest bit, which BitWriter sends first.
            const int bit = node - child_[parent_[node]];
            code |= static_cast<uint64_t>(bit) << length;
            ++length;
        }
        return code;
    }

    void Update(int symbol) {
        // Halving before the root reaches more than 0x8000 keeps every count inside 16 bits and
        // below the sentinel.
        if (freq_[kRoot] == 0x8000) Rebuild();
        // From the leaf up to the root, whose parent is 0. Node 0 itself is
        // always a leaf, so the first step runs also when the leaf is node 0.
        int c = parent_[symbol + kNodes];
        do {
            const uint16_t k = ++freq_[c];
            if (k > freq_[c + 1]) {
                // Finds the last node whose count is below the raised one and trades places with
                // it, which restores the order. With counts 1 1 1 2, raising node 0 to 2 swaps it
                // with node 2 and gives 1 1 2 2.
                int l = c + 1;
                while (k > freq_[l + 1]) ++l;
                std::swap(freq_[c], freq_[l]);
                const int i = child_[c];
                const int j = child_[l];
                // The subtrees move with their counts, so their parent links must follow. The
                // climb then goes on from l, where the raised node now sits.
                SetParentOfChildren(i, l);
                SetParentOfChildren(j, c);
                child_[l] = i;
                child_[c] = j;
                c = l;
            }
            c = parent_[c];
        } while (c != 0);
    }

private:
    // A leaf has one parent entry. An inner node's child value names the first of two neighbouring
    // nodes, and both get the parent.
    void SetParentOfChildren(int child, int node) {
        parent_[child] = node;
        if (child < kNodes) parent_[child + 1] = node;
    }

    // Halves the leaf counts and builds the inner nodes anew. Leaves are gathered in node order,
    // so they stay sorted by count.
    void Rebuild() {
        std::array<uint16_t, kSymbols> leafFreq{};
        std::array<int, kSymbols> leafChild{};
        int leaves = 0;
        for (int i = 0; i < kNodes; ++i) {
            if (child_[i] >= kNodes) {
                // Rounds up, so 5 becomes 3 and a count of 1 never drops to 0.
                leafFreq[leaves] = static_cast<uint16_t>((freq_[i] + 1) / 2);
                leafChild[leaves] = child_[i];
                ++leaves;
            }
        }
        if (leaves != kSymbols) throw std::logic_error("LZH model lost a leaf");
        for (int i = 0; i < kSymbols; ++i) {
            freq_[i] = leafFreq[i];
            child_[i] = leafChild[i];
        }
        for (int i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
            // The sum is no smaller than either of its parts, so the new node lands above the pair
            // it joins, and pairs already joined stay where they are.
            const uint16_t f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
            int k = j;  // after every node whose count is <= f
            while (k > 0 && freq_[k - 1] > f) --k;
            for (int m = j; m > k; --m) {
                freq_[m] = freq_[m - 1];
                child_[m] = child_[m - 1];
            }
            freq_[k] = f;
            child_[k] = i;
        }
        // Parents are set last because the insertions above still shift nodes.
        for (int i = 0; i < kNodes; ++i) SetParentOfChildren(child_[i], i);
    }

    // One slot more than there are nodes, for the sentinel.
    std::array<uint16_t, kNodes + 1> freq_{};
    std::array<int, kNodes> child_{};
    // Indexed by node number, or by symbol + kNodes for the leaves.
    std::array<int, kNodes + kSymbols> parent_{};
};

class BitWriter {
public:
    void Put(uint64_t bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>((current_ << 1) | ((bits >> i) & 1));
            if (++filled_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                filled_ = 0;
            }
        }
    }
    uint64_t BitLength() const { return out_.size() * 8u + static_cast<uint64_t>(filled_); }
    // Moves the buffer out, so BitLength must be read before this call.
    std::vector<uint8_t> Finish() {
        if (filled_ > 0) out_.push_back(static_cast<uint8_t>(current_ << (8 - filled_)));
        filled_ = 0;
        current_ = 0;
        return std::move(out_);
    }

private:
    std::vector<uint8_t> out_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

// Canonical prefix code of the upper six offset bits, lengths 3..8 rising with u.
struct OffsetCode {
    std::array<uint8_t, 64> code{};
    std::array<uint8_t, 64> length{};
    OffsetCode() {
        const int counts[] = {1, 3, 8, 12, 24, 16};  // how many u have length 3, 4, ..., 8
        int u = 0;
        int next = 0;
        for (int len = 3; len <= 8; ++len) {
            // Codes count upwards and gain a zero bit when the length grows: u = 0 gets 000, u =
            // 1..3 get 0010 to 0100, u = 4 gets 01010. The last, u = 63, is 255 in eight bits.
            for (int n = 0; n < counts[len - 3]; ++n, ++u, ++next) {
                code[u] = static_cast<uint8_t>(next);
                length[u] = static_cast<uint8_t>(len);
            }
            next <<= 1;
        }
    }
};

}  // namespace

std::vector<uint8_t> EncodeLzhTokens(const std::vector<LzhToken>& tokens, uint64_t* bitLength) {
    static const OffsetCode offsetCode;
    LzhModel model;
    BitWriter out;
    for (const LzhToken& token : tokens) {
        if (token.symbol >= kSymbols || token.offset >= kWindow) throw std::invalid_argument("bad LZH token");
        int length = 0;
        // The code is taken before Update, because a decoder can adapt its tree only after it has
        // read the symbol.
        const uint64_t code = model.CodeOf(token.symbol, length);
        out.Put(code, length);
        model.Update(token.symbol);
        if (token.symbol >= 256) {
            // Offset 100 splits into u = 1, sent as 0010, and the low six bits 36, sent as they
            // are.
            const int u = token.offset >> 6;
            out.Put(offsetCode.code[u], offsetCode.length[u]);
            out.Put(token.offset & 63u, 6);
        }
    }
    if (bitLength != nullptr) *bitLength = out.BitLength();
    return out.Finish();
}

std::vector<LzhToken> ParseLzhTokens(const std::vector<uint8_t>& plain) {
    constexpr int kHashBits = 15;
    constexpr int kMaxChain = 128;
    const int n = static_cast<int>(plain.size());
    // head holds the newest position for each hash and prev links it to the one before; -1 ends a
    // chain.
    std::vector<int> head(1 << kHashBits, -1);
    std::vector<int> prev(plain.size(), -1);
    const auto hashAt = [&](int pos) {
        const uint32_t v = plain[pos] | (plain[pos + 1] << 8) | (plain[pos + 2] << 16);
        return static_cast<int>((v * 2654435761u) >> (32 - kHashBits));
    };
    const auto insert = [&](int pos) {
        // The last two positions have no three bytes left to hash.
        if (pos + kMinMatch > n) return;
        const int h = hashAt(pos);
        prev[pos] = head[h];
        head[h] = pos;
    };

    std::vector<LzhToken> tokens;
    int pos = 0;
    while (pos < n) {
        int bestLength = 0;
        int bestDistance = 0;
        if (pos + kMinMatch <= n) {
            const int limit = std::min(kMaxMatch, n - pos);
            int candidate = head[hashAt(pos)];
            // Positions fall along a chain, so the first candidate more than 4096 back ends the
            // search. Hash collisions do no harm, since the bytes are compared.
            for (int chain = 0; candidate >= 0 && pos - candidate <= kWindow && chain < kMaxChain; ++chain) {
                int length = 0;
                while (length < limit && plain[candidate + length] == plain[pos + length]) ++length;
                // Only a longer match replaces the best, so among equals the nearest wins. A match
                // may run past pos into its own output: "aaaaa" becomes one literal and a match of
                // 4 at distance 1.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = pos - candidate;
                    if (length == limit) break;
                }
                candidate = prev[candidate];
            }
        }
        if (bestLength >= kMinMatch) {
            tokens.push_back(LzhMatch(bestLength, bestDistance - 1));
            // Positions inside the match are entered too, so later matches can start there.
            for (int i = 0; i < bestLength; ++i) insert(pos + i);
            pos += bestLength;
        } else {
            tokens.push_back(LzhLiteral(plain[pos]));
            insert(pos);
            ++pos;
        }
    }
    return tokens;
}

std::vector<uint8_t> EncodeLzh(const std::vector<uint8_t>& plain) {
    return EncodeLzhTokens(ParseLzhTokens(plain));
}

}  // namespace gta3::test
