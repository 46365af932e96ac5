// Coding side of method 2 (LZHUF); the scheme is described in ExpandLzh.cpp.
//
// The adaptive model is the expander's own (TLzhModel): the code of a
// symbol is the path from the root to its leaf, read off the parent links,
// and after each symbol the model is counted as the expander counts it.
#include <algorithm>
#include <array>
#include <utility>

#include "ArchiveErrors.h"
#include "Encoders.h"
#include "LzhModel.h"

namespace gta3 {

namespace {

constexpr int kSymbols = LzhSymbolCount;
constexpr int kMinMatch = LzhMinMatch;
constexpr int kMaxMatch = LzhMaxMatch;
constexpr int kWindow = LzhWindowSize;

// Bits most significant first through a 64-bit accumulator.
class TBitWriter {
public:
    void Put(uint64_t bits, int length) {
        acc_ = (acc_ << length) | (bits & ((uint64_t{1} << length) - 1));
        pending_ += length;
        total_ += static_cast<uint64_t>(length);
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> pending_));
        }
    }
    uint64_t BitLength() const { return total_; }
    TBytes Finish() {
        if (pending_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - pending_)));
        pending_ = 0;
        return std::move(out_);
    }

private:
    TBytes out_;
    uint64_t acc_ = 0;  // only the low `pending_` bits are still to be written
    int pending_ = 0;
    uint64_t total_ = 0;
};

// Canonical prefix code of the upper six offset bits: lengths 3..8 rising with u.
struct TOffsetCode {
    std::array<uint8_t, 64> code{};
    std::array<uint8_t, 64> length{};
    constexpr TOffsetCode() {
        const int counts[] = {1, 3, 8, 12, 24, 16};  // how many u have length 3, 4, ..., 8
        int u = 0;
        int next = 0;
        for (int len = 3; len <= 8; ++len) {
            for (int n = 0; n < counts[len - 3]; ++n, ++u, ++next) {
                code[static_cast<size_t>(u)] = static_cast<uint8_t>(next);
                length[static_cast<size_t>(u)] = static_cast<uint8_t>(len);
            }
            next <<= 1;
        }
    }
};
constexpr TOffsetCode kOffsetCode;

// Hash chains over the last 4096 bytes.
class TLzhMatcher {
public:
    explicit TLzhMatcher(std::span<const uint8_t> data)
        : data_(data), head_(kHashSize, -1), prev_(data.size(), -1) {}

    // Longest match (3..60) at `pos` within the window; length 0 when none.
    std::pair<int, int> Find(int pos) const {
        const int n = static_cast<int>(data_.size());
        int bestLength = 0;
        int bestDistance = 0;
        if (pos + kMinMatch > n) return {0, 0};
        const int limit = std::min(kMaxMatch, n - pos);
        int candidate = head_[Hash(pos)];
        for (int chain = 0; candidate >= 0 && pos - candidate <= kWindow && chain < kMaxChain; ++chain) {
            // A candidate that differs at the best length so far cannot beat it.
            if (data_[static_cast<size_t>(candidate + bestLength)] == data_[static_cast<size_t>(pos + bestLength)]) {
                int length = 0;
                while (length < limit && data_[static_cast<size_t>(candidate + length)] ==
                                             data_[static_cast<size_t>(pos + length)])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = pos - candidate;
                    if (length == limit) break;
                }
            }
            candidate = prev_[static_cast<size_t>(candidate)];
        }
        if (bestLength < kMinMatch) return {0, 0};
        return {bestLength, bestDistance};
    }

    void Insert(int pos) {
        if (pos + kMinMatch > static_cast<int>(data_.size())) return;
        const size_t h = Hash(pos);
        prev_[static_cast<size_t>(pos)] = head_[h];
        head_[h] = pos;
    }

private:
    static constexpr int kHashBits = 15;
    static constexpr size_t kHashSize = size_t{1} << kHashBits;
    static constexpr int kMaxChain = 128;

    size_t Hash(int pos) const {
        const auto* p = &data_[static_cast<size_t>(pos)];
        const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    std::span<const uint8_t> data_;
    std::vector<int> head_;
    std::vector<int> prev_;
};

}  // namespace

TBytes EncodeLzhTokens(std::span<const TLzhToken> tokens, uint64_t* bitLength) {
    TLzhModel model;
    TBitWriter out;
    for (const TLzhToken& token : tokens) {
        if (token.Symbol >= kSymbols || token.Offset >= kWindow) throw ECannotPack("LZH token out of range");
        int length = 0;
        const uint64_t code = model.LzhCodeOf(token.Symbol, length);
        out.Put(code, length);
        model.LzhUpdateSymbol(token.Symbol);
        if (token.Symbol >= 256) {
            const size_t u = token.Offset >> 6;
            out.Put(kOffsetCode.code[u], kOffsetCode.length[u]);
            out.Put(token.Offset & 63u, 6);
        }
    }
    if (bitLength != nullptr) *bitLength = out.BitLength();
    return out.Finish();
}

std::vector<TLzhToken> ParseLzh(std::span<const uint8_t> plain) {
    const int n = static_cast<int>(plain.size());
    TLzhMatcher matcher(plain);
    std::vector<TLzhToken> tokens;
    int pos = 0;
    std::pair<int, int> current = matcher.Find(0);
    while (pos < n) {
        if (current.first == 0) {
            tokens.push_back(LzhLiteral(plain[static_cast<size_t>(pos)]));
            matcher.Insert(pos);
            current = matcher.Find(++pos);
            continue;
        }
        // One step of lazy evaluation: a longer match one byte on wins.
        matcher.Insert(pos);
        const std::pair<int, int> next = current.first < kMaxMatch ? matcher.Find(pos + 1) : std::pair{0, 0};
        if (next.first > current.first) {
            tokens.push_back(LzhLiteral(plain[static_cast<size_t>(pos)]));
            ++pos;
            current = next;
            continue;
        }
        tokens.push_back(LzhMatch(current.first, current.second - 1));
        for (int i = 1; i < current.first; ++i) matcher.Insert(pos + i);
        pos += current.first;
        current = matcher.Find(pos);
    }
    return tokens;
}

TBytes EncodeLzh(std::span<const uint8_t> plain) { return EncodeLzhTokens(ParseLzh(plain)); }

}  // namespace gta3
