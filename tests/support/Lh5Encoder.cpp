#include "Lh5Encoder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>

namespace gta3::test {

namespace {

constexpr unsigned kWindowSize = 8192;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kCharSymbols = 510;
constexpr unsigned kOffsetSymbols = 14;
constexpr unsigned kLengthSymbols = 19;
constexpr int kMaxCodeLength = 16;

// A code ready for writing symbols.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;

    explicit Code(std::vector<uint8_t> lens) : lengths(std::move(lens)), codes(CanonicalCodes(lengths)) {}
    bool Single() const {
        return std::all_of(lengths.begin(), lengths.end(), [](uint8_t l) { return l == 0; });
    }
    // A single-symbol code takes no bits.
    void Put(Lh5BitWriter& out, unsigned symbol) const {
        if (lengths[symbol] != 0) out.Put(lengths[symbol], codes[symbol]);
    }
};

unsigned SingleUsed(const std::vector<uint32_t>& freq) {
    for (unsigned i = 0; i < freq.size(); ++i)
        if (freq[i] != 0) return i;
    return 0;
}

size_t Trimmed(const std::vector<uint8_t>& lengths) {
    size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// Small-length list: count, lengths, and after the `special`-th length the
// count (0..3) of zero lengths that follow it.
void WriteSmallLengths(Lh5BitWriter& out, const std::vector<uint8_t>& lengths, unsigned countBits,
                       int special) {
    const size_t n = Trimmed(lengths);
    out.Put(countBits, static_cast<uint32_t>(n));
    size_t i = 0;
    while (i < n) {
        out.PutSmallLength(lengths[i++]);
        if (special >= 0 && i == static_cast<size_t>(special)) {
            while (i < 6 && i < lengths.size() && lengths[i] == 0) ++i;
            out.Put(2, static_cast<uint32_t>(i - 3));
        }
    }
}

// The character lengths as length-code items: symbol 0 one zero, 1 + 4 bits
// 3..18 zeros, 2 + 9 bits 20..531 zeros, 3..18 the lengths 1..16.
struct LengthItem {
    unsigned symbol;
    unsigned extraBits;
    unsigned extra;
};

std::vector<LengthItem> CharLengthItems(const std::vector<uint8_t>& lengths, size_t n) {
    std::vector<LengthItem> items;
    size_t i = 0;
    while (i < n) {
        const unsigned k = lengths[i++];
        if (k != 0) {
            items.push_back({k + 2, 0, 0});
            continue;
        }
        unsigned run = 1;
        while (i < n && lengths[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (unsigned j = 0; j < run; ++j) items.push_back({0, 0, 0});
        } else if (run <= 18) {
            items.push_back({1, 4, run - 3});
        } else if (run == 19) {
            items.push_back({0, 0, 0});
            items.push_back({1, 4, 15});
        } else {
            items.push_back({2, 9, run - 20});
        }
    }
    return items;
}

class Matcher {
public:
    explicit Matcher(const std::vector<uint8_t>& data) : data_(data), head_(kHashSize, -1), prev_(data.size(), -1) {}

    struct Match {
        unsigned length = 0;
        unsigned distance = 0;
    };

    Match Find(size_t p) const {
        Match best;
        if (p + kMinMatch > data_.size()) return best;
        const auto limit = static_cast<unsigned>(std::min<size_t>(kMaxMatch, data_.size() - p));
        int chain = kMaxChain;
        for (int32_t c = head_[Hash(p)]; c >= 0 && p - static_cast<size_t>(c) <= kWindowSize && chain-- > 0;
             c = prev_[static_cast<size_t>(c)]) {
            const uint8_t* a = &data_[static_cast<size_t>(c)];
            const uint8_t* b = &data_[p];
            if (best.length > 0 && a[best.length] != b[best.length]) continue;
            unsigned len = 0;
            while (len < limit && a[len] == b[len]) ++len;
            if (len > best.length) {
                best = {len, static_cast<unsigned>(p - static_cast<size_t>(c))};
                if (len == limit) break;
            }
        }
        if (best.length < kMinMatch) best = {};
        return best;
    }

    void Insert(size_t p) {
        if (p + kMinMatch > data_.size()) return;
        const unsigned h = Hash(p);
        prev_[p] = head_[h];
        head_[h] = static_cast<int32_t>(p);
    }

private:
    static constexpr unsigned kHashSize = 1u << 15;
    static constexpr int kMaxChain = 128;

    unsigned Hash(size_t p) const {
        return ((data_[p] << 10) ^ (data_[p + 1] << 5) ^ data_[p + 2]) & (kHashSize - 1);
    }

    const std::vector<uint8_t>& data_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
};

Lh5Token MatchToken(unsigned length, unsigned distance) {
    return {static_cast<uint16_t>(length - kMinMatch + 256), static_cast<uint16_t>(distance - 1)};
}

}  // namespace

void Lh5BitWriter::Put(unsigned n, uint32_t value) {
    for (unsigned i = n; i > 0; --i) {
        pending_ = (pending_ << 1) | ((value >> (i - 1)) & 1);
        if (++pendingCount_ == 8) {
            bytes_.push_back(static_cast<uint8_t>(pending_));
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
    bitCount_ += n;
}

void Lh5BitWriter::PutSmallLength(unsigned c) {
    if (c <= 6) {
        Put(3, c);
    } else {
        Put(3, 7);
        for (unsigned i = 7; i < c; ++i) Put(1, 1);
        Put(1, 0);
    }
}

void Lh5BitWriter::PutSymbol(const std::vector<uint8_t>& lengths, unsigned symbol) {
    Code(lengths).Put(*this, symbol);
}

std::vector<uint8_t> Lh5BitWriter::Finish() const {
    std::vector<uint8_t> out = bytes_;
    if (pendingCount_ != 0) out.push_back(static_cast<uint8_t>(pending_ << (8 - pendingCount_)));
    return out;
}

std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[kMaxCodeLength + 1] = {};
    for (uint8_t l : lengths)
        if (l != 0 && l <= kMaxCodeLength) ++count[l];
    uint32_t start[kMaxCodeLength + 2] = {};
    for (int l = 1; l <= kMaxCodeLength; ++l) start[l + 1] = start[l] + (count[l] << (16 - l));
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        const int l = lengths[s];
        if (l == 0 || l > kMaxCodeLength) continue;
        codes[s] = static_cast<uint16_t>(start[l] >> (16 - l));
        start[l] += 1u << (16 - l);
    }
    return codes;
}

std::vector<uint8_t> HuffmanLengths(const std::vector<uint32_t>& freq, int maxLength) {
    std::vector<uint8_t> lengths(freq.size(), 0);
    std::vector<unsigned> used;
    for (unsigned i = 0; i < freq.size(); ++i)
        if (freq[i] != 0) used.push_back(i);
    if (used.size() < 2) return lengths;

    // Plain Huffman tree over the used symbols (leaves 0..m-1).
    const size_t m = used.size();
    std::vector<int> parent(2 * m - 1, -1);
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (size_t i = 0; i < m; ++i) heap.push({freq[used[i]], static_cast<int>(i)});
    int next = static_cast<int>(m);
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        parent[static_cast<size_t>(a.second)] = parent[static_cast<size_t>(b.second)] = next;
        heap.push({a.first + b.first, next++});
    }
    std::vector<uint32_t> count(m + static_cast<size_t>(maxLength) + 1, 0);
    for (size_t i = 0; i < m; ++i) {
        int depth = 0;
        for (int v = static_cast<int>(i); parent[static_cast<size_t>(v)] >= 0; v = parent[static_cast<size_t>(v)]) ++depth;
        ++count[static_cast<size_t>(std::min(depth, maxLength))];
    }
    // Leaves pushed up to maxLength overfill the code space; each step takes
    // one leaf off the deepest level and splits a shallower leaf in two.
    uint64_t total = 0;
    for (int d = 1; d <= maxLength; ++d) total += static_cast<uint64_t>(count[static_cast<size_t>(d)]) << (maxLength - d);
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
    std::stable_sort(used.begin(), used.end(), [&](unsigned a, unsigned b) { return freq[a] > freq[b]; });
    size_t d = 1;
    for (unsigned s : used) {
        while (count[d] == 0) ++d;
        lengths[s] = static_cast<uint8_t>(d);
        --count[d];
    }
    return lengths;
}

unsigned Lh5OffsetClass(unsigned offset) {
    unsigned j = 0;
    while (offset >> j) ++j;
    return j;
}

void WriteLh5CharCode(Lh5BitWriter& out, const std::vector<uint8_t>& charLengths, unsigned singleSymbol) {
    const size_t n = Trimmed(charLengths);
    if (n == 0) {
        out.Put(5, 0);
        out.Put(5, 0);
        out.Put(9, 0);
        out.Put(9, singleSymbol);
        return;
    }
    const std::vector<LengthItem> items = CharLengthItems(charLengths, n);
    std::vector<uint32_t> freq(kLengthSymbols, 0);
    for (const LengthItem& item : items) ++freq[item.symbol];
    const Code lengthCode(HuffmanLengths(freq, kMaxCodeLength));
    if (lengthCode.Single()) {
        out.Put(5, 0);
        out.Put(5, SingleUsed(freq));
    } else {
        WriteSmallLengths(out, lengthCode.lengths, 5, 3);
    }
    out.Put(9, static_cast<uint32_t>(n));
    for (const LengthItem& item : items) {
        lengthCode.Put(out, item.symbol);
        out.Put(item.extraBits, item.extra);
    }
}

void WriteLh5OffsetCode(Lh5BitWriter& out, const std::vector<uint8_t>& offsetLengths, unsigned singleSymbol) {
    if (Trimmed(offsetLengths) == 0) {
        out.Put(4, 0);
        out.Put(4, singleSymbol);
        return;
    }
    WriteSmallLengths(out, offsetLengths, 4, -1);
}

void WriteLh5Block(Lh5BitWriter& out, const std::vector<Lh5Token>& tokens) {
    if (tokens.empty() || tokens.size() > 65536) throw std::invalid_argument("lh5 block of 1..65536 symbols");
    std::vector<uint32_t> charFreq(kCharSymbols, 0);
    std::vector<uint32_t> offsetFreq(kOffsetSymbols, 0);
    for (const Lh5Token& t : tokens) {
        ++charFreq.at(t.symbol);
        if (t.symbol >= 256) ++offsetFreq[Lh5OffsetClass(t.offset)];
    }
    const Code charCode(HuffmanLengths(charFreq, kMaxCodeLength));
    const Code offsetCode(HuffmanLengths(offsetFreq, kMaxCodeLength));

    out.Put(16, static_cast<uint32_t>(tokens.size() & 0xFFFF));
    WriteLh5CharCode(out, charCode.lengths, SingleUsed(charFreq));
    WriteLh5OffsetCode(out, offsetCode.lengths, SingleUsed(offsetFreq));
    for (const Lh5Token& t : tokens) {
        charCode.Put(out, t.symbol);
        if (t.symbol < 256) continue;
        const unsigned j = Lh5OffsetClass(t.offset);
        offsetCode.Put(out, j);
        if (j > 1) out.Put(j - 1, t.offset - (1u << (j - 1)));
    }
}

std::vector<Lh5Token> Lh5Tokens(const std::vector<uint8_t>& plain) {
    std::vector<Lh5Token> tokens;
    Matcher matcher(plain);
    size_t p = 0;
    Matcher::Match current = matcher.Find(0);
    while (p < plain.size()) {
        if (current.length == 0) {
            tokens.push_back({plain[p], 0});
            matcher.Insert(p);
            current = matcher.Find(++p);
            continue;
        }
        matcher.Insert(p);
        const Matcher::Match later = matcher.Find(p + 1);
        if (later.length > current.length) {
            tokens.push_back({plain[p], 0});
            ++p;
            current = later;
            continue;
        }
        tokens.push_back(MatchToken(current.length, current.distance));
        for (size_t q = p + 1; q < p + current.length; ++q) matcher.Insert(q);
        p += current.length;
        current = matcher.Find(p);
    }
    return tokens;
}

std::vector<uint8_t> EncodeLh5Tokens(const std::vector<Lh5Token>& tokens, size_t maxBlockSymbols) {
    if (maxBlockSymbols == 0 || maxBlockSymbols > 65536) throw std::invalid_argument("lh5 block of 1..65536 symbols");
    Lh5BitWriter out;
    for (size_t i = 0; i < tokens.size(); i += maxBlockSymbols) {
        const size_t end = std::min(tokens.size(), i + maxBlockSymbols);
        WriteLh5Block(out, std::vector<Lh5Token>(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                                 tokens.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return out.Finish();
}

std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>& plain, size_t maxBlockSymbols) {
    return EncodeLh5Tokens(Lh5Tokens(plain), maxBlockSymbols);
}

std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>& plain) { return EncodeLh5(plain, 65535); }

std::vector<uint8_t> ExpandLh5Tokens(const std::vector<Lh5Token>& tokens) {
    std::vector<uint8_t> window(kWindowSize, ' ');
    std::vector<uint8_t> out;
    unsigned r = 0;
    for (const Lh5Token& t : tokens) {
        if (t.symbol < 256) {
            window[r] = static_cast<uint8_t>(t.symbol);
            out.push_back(window[r]);
            r = (r + 1) % kWindowSize;
            continue;
        }
        unsigned from = (r + kWindowSize - t.offset - 1) % kWindowSize;
        for (unsigned k = 0; k < t.symbol - 253u; ++k) {
            window[r] = window[from];
            out.push_back(window[r]);
            r = (r + 1) % kWindowSize;
            from = (from + 1) % kWindowSize;
        }
    }
    return out;
}

}  // namespace gta3::test
