// Coding side of method 4 (LH5); the block layout is described in
// ExpandLh5.cpp.
//
// Parsing: hash chains (3-byte hash, a ring of links over the last 16 KB)
// find the longest match within the 8192-byte window; a match is taken
// only when the match at the next byte is not longer (lazy evaluation). A
// three-byte match more than 4 KB back costs more than its three literals
// and is not taken.
//
// Blocks: the tokens are cut into chunks of kChunkSymbols; a chunk joins the
// current block unless coding it under its own codes, header included, is
// cheaper than coding block and chunk together. Every block has its own
// Huffman codes, none longer than 16 bits.
#include <algorithm>
#include <array>
#include <cstring>

#include "ArchiveErrors.h"
#include "Encoders.h"
#include "HuffmanLengths.h"
#include "Lh5Format.h"
#include "Lh5Lengths.h"

namespace gta3 {

namespace {

constexpr size_t kMaxBlockSymbols = 65535;
constexpr size_t kChunkSymbols = 4096;
constexpr unsigned kFarForShortMatch = 4096;
constexpr unsigned kGoodLength = 32;

// --- Bits --------------------------------------------------------------------

// Bits most significant first.
class TBitWriter {
public:
    explicit TBitWriter(size_t reserve) { out_.reserve(reserve); }
    void Put(unsigned n, uint32_t value) {
        if (n == 0) return;
        acc_ = (acc_ << n) | (value & ((uint64_t{1} << n) - 1));
        pending_ += n;
        if (pending_ >= 32) {
            pending_ -= 32;
            const auto word = static_cast<uint32_t>(acc_ >> pending_);
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            out_.insert(out_.end(), bytes, bytes + 4);
        }
    }
    TBytes Finish() {
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> pending_));
        }
        if (pending_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - pending_)));
        pending_ = 0;
        return std::move(out_);
    }

private:
    TBytes out_;
    uint64_t acc_ = 0;  // the low `pending_` bits are still to be written
    unsigned pending_ = 0;
};

// Counts the bits a write would take.
struct TBitCounter {
    uint64_t bits = 0;
    void Put(unsigned n, uint32_t) { bits += n; }
};

// --- Codes -------------------------------------------------------------------

struct TCode {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    unsigned single = 0;  // the one used symbol when no length is set

    TCode(std::span<const uint32_t> freq)
        : lengths(HuffmanLengths(freq, static_cast<int>(Lh5MaxCodeLength))), codes(CanonicalCodes(lengths)) {
        for (unsigned s = 0; s < freq.size(); ++s)
            if (freq[s] != 0) {
                single = s;
                break;
            }
    }
    bool Single() const { return std::all_of(lengths.begin(), lengths.end(), [](uint8_t l) { return l == 0; }); }
    // A single-symbol code takes no bits.
    template <class Sink>
    void Put(Sink& out, unsigned symbol) const {
        out.Put(lengths[symbol], codes[symbol]);
    }
    // Lengths counted up to the last nonzero one.
    size_t Used() const {
        size_t n = lengths.size();
        while (n > 0 && lengths[n - 1] == 0) --n;
        return n;
    }
};

// Count, lengths, and after the `special`-th length the count (0..3) of
// zero lengths that follow it.
template <class Sink>
void PutSmallLengths(Sink& out, const TCode& code, unsigned countBits, int special) {
    if (code.Single()) {
        out.Put(countBits, 0);
        out.Put(countBits, code.single);
        return;
    }
    const size_t n = code.Used();
    out.Put(countBits, static_cast<uint32_t>(n));
    size_t i = 0;
    while (i < n) {
        PutLh5SmallLength(out, code.lengths[i++]);
        if (special >= 0 && i == static_cast<size_t>(special)) {
            while (i < 6 && i < n && code.lengths[i] == 0) ++i;
            out.Put(2, static_cast<uint32_t>(i - 3));
        }
    }
}

// The block header after its size field: length code, character code, offset code.
template <class Sink>
void PutCodes(Sink& out, const TCode& charCode, const TCode& offsetCode) {
    if (charCode.Single()) {
        out.Put(5, 0);
        out.Put(5, 0);
        out.Put(9, 0);
        out.Put(9, charCode.single);
    } else {
        const size_t n = charCode.Used();
        const std::vector<TLh5LengthItem> items = Lh5CharLengthItems(charCode.lengths, n);
        std::array<uint32_t, Lh5LengthSymbols> freq{};
        for (const TLh5LengthItem& item : items) ++freq[item.symbol];
        const TCode lengthCode(freq);
        PutSmallLengths(out, lengthCode, 5, 3);
        out.Put(9, static_cast<uint32_t>(n));
        for (const TLh5LengthItem& item : items) {
            lengthCode.Put(out, item.symbol);
            out.Put(item.extraBits, item.extra);
        }
    }
    PutSmallLengths(out, offsetCode, 4, -1);
}

// Symbol counts of a run of tokens.
struct TBlockStats {
    std::array<uint32_t, Lh5CharSymbols> charFreq{};
    std::array<uint32_t, Lh5OffsetSymbols> offsetFreq{};
    size_t symbols = 0;

    void Count(std::span<const TLh5Token> tokens) {
        for (const TLh5Token& t : tokens) {
            ++charFreq[t.Symbol];
            if (t.Symbol >= 256) ++offsetFreq[Lh5OffsetClass(t.Offset)];
        }
        symbols += tokens.size();
    }
    void Add(const TBlockStats& other) {
        for (size_t i = 0; i < Lh5CharSymbols; ++i) charFreq[i] += other.charFreq[i];
        for (size_t i = 0; i < Lh5OffsetSymbols; ++i) offsetFreq[i] += other.offsetFreq[i];
        symbols += other.symbols;
    }
    // Bits of the block's header and codes (offsets' extra bits left out:
    // they are the same however the tokens are cut into blocks).
    uint64_t CostBits() const {
        const TCode charCode(charFreq);
        const TCode offsetCode(offsetFreq);
        TBitCounter counter;
        counter.Put(16, 0);
        PutCodes(counter, charCode, offsetCode);
        for (size_t s = 0; s < Lh5CharSymbols; ++s) counter.bits += uint64_t{charFreq[s]} * charCode.lengths[s];
        for (size_t s = 0; s < Lh5OffsetSymbols; ++s) counter.bits += uint64_t{offsetFreq[s]} * offsetCode.lengths[s];
        return counter.bits;
    }
};

void PutBlock(TBitWriter& out, std::span<const TLh5Token> tokens) {
    TBlockStats stats;
    stats.Count(tokens);
    const TCode charCode(stats.charFreq);
    const TCode offsetCode(stats.offsetFreq);
    out.Put(16, static_cast<uint32_t>(tokens.size()));
    PutCodes(out, charCode, offsetCode);
    for (const TLh5Token& t : tokens) {
        charCode.Put(out, t.Symbol);
        if (t.Symbol < 256) continue;
        const unsigned j = Lh5OffsetClass(t.Offset);
        offsetCode.Put(out, j);
        if (j > 1) out.Put(j - 1, t.Offset - (1u << (j - 1)));
    }
}

// --- Matches -----------------------------------------------------------------

class TMatcher {
public:
    explicit TMatcher(std::span<const uint8_t> data) : data_(data), head_(kHashSize, -1), prev_(kLinkSize, -1) {}

    struct TMatch {
        unsigned length = 0;
        unsigned distance = 0;
    };

    // The longest match at `p` (every position before p inserted, p not),
    // looking at no more than `chain` candidates.
    TMatch Find(size_t p, unsigned chain) {
        InsertUpTo(p);
        TMatch best;
        const size_t n = data_.size();
        if (p + Lh5MinMatch > n) return best;
        const auto limit = static_cast<unsigned>(std::min<size_t>(Lh5MaxMatch, n - p));
        const uint8_t* here = data_.data() + p;
        int32_t c = head_[Hash(p)];
        unsigned bestLength = Lh5MinMatch - 1;
        while (c >= 0 && chain-- > 0) {
            const size_t distance = p - static_cast<size_t>(c);
            if (distance > Lh5WindowSize) break;
            const uint8_t* there = data_.data() + c;
            if (there[bestLength] == here[bestLength] && there[0] == here[0]) {
                const unsigned length = CommonLength(there, here, limit);
                if (length > bestLength) {
                    bestLength = length;
                    best = {length, static_cast<unsigned>(distance)};
                    if (length >= limit) break;
                }
            }
            const int32_t older = prev_[static_cast<size_t>(c) & kLinkMask];
            if (older >= c) break;  // a link of a position already out of the ring
            c = older;
        }
        if (best.length == Lh5MinMatch && best.distance > kFarForShortMatch) best = {};
        return best;
    }

    // Makes positions up to, not including, `p` findable.
    void InsertUpTo(size_t p) {
        const size_t last = std::min(p, data_.size() >= Lh5MinMatch ? data_.size() - Lh5MinMatch + 1 : 0);
        for (; inserted_ < last; ++inserted_) {
            const size_t h = Hash(inserted_);
            prev_[inserted_ & kLinkMask] = head_[h];
            head_[h] = static_cast<int32_t>(inserted_);
        }
        if (inserted_ < p) inserted_ = p;
    }

private:
    static constexpr unsigned kHashBits = 15;
    static constexpr size_t kHashSize = size_t{1} << kHashBits;
    static constexpr size_t kLinkSize = 2 * Lh5WindowSize;
    static constexpr size_t kLinkMask = kLinkSize - 1;

    size_t Hash(size_t p) const {
        const uint8_t* q = data_.data() + p;
        const uint32_t v = q[0] | (q[1] << 8) | (q[2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    static unsigned CommonLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
        unsigned length = 0;
        while (length + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + length, 8);
            std::memcpy(&y, b + length, 8);
            if (x != y) return length + static_cast<unsigned>(__builtin_ctzll(x ^ y) / 8);
            length += 8;
        }
        while (length < limit && a[length] == b[length]) ++length;
        return length;
    }

    std::span<const uint8_t> data_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
    size_t inserted_ = 0;
};

TLh5Token MatchToken(unsigned length, unsigned distance) {
    return {static_cast<uint16_t>(length - Lh5MinMatch + 256), static_cast<uint16_t>(distance - 1)};
}

}  // namespace

unsigned Lh5OffsetClass(unsigned offset) { return offset == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(offset)); }

std::vector<TLh5Token> ParseLh5(std::span<const uint8_t> plain, const TLh5Options& options) {
    std::vector<TLh5Token> tokens;
    tokens.reserve(plain.size() / 3 + 16);
    TMatcher matcher(plain);
    const unsigned chain = std::max(1u, options.MaxChain);
    size_t p = 0;
    TMatcher::TMatch current = matcher.Find(0, chain);
    while (p < plain.size()) {
        if (current.length == 0) {
            tokens.push_back({plain[p], 0});
            current = matcher.Find(++p, chain);
            continue;
        }
        if (current.length < options.NiceLength) {
            // With a good match at hand, a shorter look for a better one.
            const unsigned lazyChain = current.length >= kGoodLength ? std::max(1u, chain / 4) : chain;
            const TMatcher::TMatch next = matcher.Find(p + 1, lazyChain);
            if (next.length > current.length) {
                tokens.push_back({plain[p], 0});
                ++p;
                current = next;
                continue;
            }
        }
        tokens.push_back(MatchToken(current.length, current.distance));
        p += current.length;
        current = matcher.Find(p, chain);
    }
    return tokens;
}

TBytes EncodeLh5Tokens(std::span<const TLh5Token> tokens, size_t maxBlockSymbols) {
    if (maxBlockSymbols == 0 || maxBlockSymbols > kMaxBlockSymbols) throw ECannotPack("LH5 blocks hold 1 to 65535 symbols");
    for (const TLh5Token& t : tokens)
        if (t.Symbol >= Lh5CharSymbols || t.Offset >= Lh5WindowSize) throw ECannotPack("LH5 token out of range");
    TBitWriter out(tokens.size() * 2);
    for (size_t i = 0; i < tokens.size(); i += maxBlockSymbols)
        PutBlock(out, tokens.subspan(i, std::min(maxBlockSymbols, tokens.size() - i)));
    return out.Finish();
}

TBytes EncodeLh5(std::span<const uint8_t> plain, const TLh5Options& options) {
    const std::vector<TLh5Token> tokens = ParseLh5(plain, options);
    const std::span<const TLh5Token> all(tokens);
    TBitWriter out(plain.size() / 2 + 64);

    size_t blockStart = 0;
    TBlockStats block;
    uint64_t blockCost = 0;
    for (size_t i = 0; i < tokens.size(); i += kChunkSymbols) {
        TBlockStats chunk;
        chunk.Count(all.subspan(i, std::min(kChunkSymbols, tokens.size() - i)));
        if (block.symbols == 0) {
            block = chunk;
            blockCost = block.CostBits();
            continue;
        }
        TBlockStats joined = block;
        joined.Add(chunk);
        const uint64_t chunkCost = chunk.CostBits();
        const uint64_t joinedCost = joined.CostBits();
        if (joined.symbols <= kMaxBlockSymbols && joinedCost <= blockCost + chunkCost) {
            block = joined;
            blockCost = joinedCost;
            continue;
        }
        PutBlock(out, all.subspan(blockStart, block.symbols));
        blockStart += block.symbols;
        block = chunk;
        blockCost = chunkCost;
    }
    if (block.symbols != 0) PutBlock(out, all.subspan(blockStart, block.symbols));
    return out.Finish();
}

std::vector<TLh5LengthItem> Lh5CharLengthItems(const std::vector<uint8_t>& lengths, size_t n) {
    std::vector<TLh5LengthItem> items;
    size_t i = 0;
    while (i < n) {
        const unsigned k = lengths[i++];
        if (k != 0) {
            items.push_back({static_cast<uint8_t>(k + 2), 0, 0});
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
            items.push_back({1, 4, static_cast<uint16_t>(run - 3)});
        } else if (run == 19) {
            items.push_back({0, 0, 0});
            items.push_back({1, 4, 15});
        } else {
            items.push_back({2, 9, static_cast<uint16_t>(run - 20)});
        }
    }
    return items;
}

}  // namespace gta3
