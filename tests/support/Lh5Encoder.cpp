/*
 * Turns lists of tokens into lh5 bit streams, and replays such lists into plain bytes.
 * EncodeLh5Tokens cuts the list into blocks; WriteLh5Block counts the symbols of one block, builds
 * its two codes from the counts, and writes the size, both codes and then the tokens through one
 * shared Lh5BitWriter. The order of these writes is the stream's layout. ExpandLh5Tokens works
 * from the tokens alone and touches no bits.
 */
#include "Lh5Encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace gta3::test {

namespace {

constexpr unsigned kWindowSize = 8192;
constexpr unsigned kCharSymbols = 510;
constexpr unsigned kOffsetSymbols = 14;
constexpr unsigned kLengthSymbols = 19;
constexpr int kMaxCodeLength = 16;

// A code ready for writing symbols.
struct Code {
    // Declared before codes because the constructor builds codes from the lengths already stored
    // here.
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;

    explicit Code(std::vector<uint8_t> lens) : lengths(std::move(lens)), codes(CanonicalCodes(lengths)) {}
    // All lengths zero stands for a code of one symbol. Such a symbol is named once in the header
    // and then costs no bits, which is why Put skips a zero length.
    bool Single() const {
        return std::all_of(lengths.begin(), lengths.end(), [](uint8_t l) { return l == 0; });
    }
    // A single-symbol code takes no bits.
    void Put(Lh5BitWriter& out, unsigned symbol) const {
        if (lengths[symbol] != 0) out.Put(lengths[symbol], codes[symbol]);
    }
};

// Gives the first symbol in use. The answer counts only when the code turns out to be single; with
// nothing used, as for the offsets of a block of literals, it is 0.
unsigned SingleUsed(const std::vector<uint32_t>& freq) {
    for (unsigned i = 0; i < freq.size(); ++i)
        if (freq[i] != 0) return i;
    return 0;
}

// The number of lengths up to the last nonzero one: {2, 0, 3, 0, 0} gives 3, and all zeros give 0.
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
        // With `special` 3, the lengths {2, 3, 3, 0, 0, 1} send three lengths, then the count 2,
        // and go on at index 5. The stop at index 6 keeps the count within two bits. A negative
        // `special` leaves this field out.
        if (special >= 0 && i == static_cast<size_t>(special)) {
            while (i < 6 && i < lengths.size() && lengths[i] == 0) ++i;
            out.Put(2, static_cast<uint32_t>(i - 3));
        }
    }
}

}  // namespace

void Lh5BitWriter::Put(unsigned n, uint32_t value) {
    // With n = 0 nothing is written; callers count on that for items that have no extra bits.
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
    PutLh5SmallLength(*this, c);
}

void Lh5BitWriter::PutSymbol(const std::vector<uint8_t>& lengths, unsigned symbol) {
    Code(lengths).Put(*this, symbol);
}

std::vector<uint8_t> Lh5BitWriter::Finish() const {
    std::vector<uint8_t> out = bytes_;
    // Moves the leftover bits to the top of the last byte: 101 becomes 10100000. The writer's own
    // state stays as it is, so more bits may still be put afterwards.
    if (pendingCount_ != 0) out.push_back(static_cast<uint8_t>(pending_ << (8 - pendingCount_)));
    return out;
}

void WriteLh5CharCode(Lh5BitWriter& out, const std::vector<uint8_t>& charLengths, unsigned singleSymbol) {
    const size_t n = Trimmed(charLengths);
    // No lengths at all: an empty length code, then a count of zero and the one character symbol
    // in nine bits.
    if (n == 0) {
        out.Put(5, 0);
        out.Put(5, 0);
        out.Put(9, 0);
        out.Put(9, singleSymbol);
        return;
    }
    const std::vector<TLh5LengthItem> items = Lh5CharLengthItems(charLengths, n);
    std::vector<uint32_t> freq(kLengthSymbols, 0);
    // The character lengths are themselves coded: the length code is built from how often each
    // item symbol occurs.
    for (const TLh5LengthItem& item : items) ++freq[item.symbol];
    const Code lengthCode(HuffmanLengths(freq, kMaxCodeLength));
    // When all items share one symbol, only that symbol is sent here. Its Put below then writes
    // nothing, but the items' extra bits still go out.
    if (lengthCode.Single()) {
        out.Put(5, 0);
        out.Put(5, SingleUsed(freq));
    } else {
        WriteSmallLengths(out, lengthCode.lengths, 5, 3);
    }
    out.Put(9, static_cast<uint32_t>(n));
    for (const TLh5LengthItem& item : items) {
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
        // Throws std::out_of_range for a symbol past 509, before anything of the block is written.
        ++charFreq.at(t.Symbol);
        if (t.Symbol >= 256) ++offsetFreq[Lh5OffsetClass(t.Offset)];
    }
    const Code charCode(HuffmanLengths(charFreq, kMaxCodeLength));
    const Code offsetCode(HuffmanLengths(offsetFreq, kMaxCodeLength));

    out.Put(16, static_cast<uint32_t>(tokens.size() & 0xFFFF));
    WriteLh5CharCode(out, charCode.lengths, SingleUsed(charFreq));
    WriteLh5OffsetCode(out, offsetCode.lengths, SingleUsed(offsetFreq));
    for (const Lh5Token& t : tokens) {
        charCode.Put(out, t.Symbol);
        if (t.Symbol < 256) continue;
        const unsigned j = Lh5OffsetClass(t.Offset);
        offsetCode.Put(out, j);
        // The class already tells the offset's highest bit, so only the bits below it follow: in
        // class 3, offset 5 goes out as 5 - 4 = 1 in two bits. Classes 0 and 1 need none.
        if (j > 1) out.Put(j - 1, t.Offset - (1u << (j - 1)));
    }
}

std::vector<uint8_t> EncodeLh5Tokens(const std::vector<Lh5Token>& tokens, size_t maxBlockSymbols) {
    // A step of zero would keep the loop below from ever advancing.
    if (maxBlockSymbols == 0 || maxBlockSymbols > 65536) throw std::invalid_argument("lh5 block of 1..65536 symbols");
    Lh5BitWriter out;
    // Five tokens with a limit of 2 give blocks of 2, 2 and 1. Blocks follow each other without
    // byte alignment, since padding is added only by Finish.
    for (size_t i = 0; i < tokens.size(); i += maxBlockSymbols) {
        const size_t end = std::min(tokens.size(), i + maxBlockSymbols);
        WriteLh5Block(out, std::vector<Lh5Token>(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                                 tokens.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return out.Finish();
}

std::vector<uint8_t> ExpandLh5Tokens(const std::vector<Lh5Token>& tokens) {
    std::vector<uint8_t> window(kWindowSize, ' ');
    std::vector<uint8_t> out;
    unsigned r = 0;
    for (const Lh5Token& t : tokens) {
        if (t.Symbol < 256) {
            window[r] = static_cast<uint8_t>(t.Symbol);
            out.push_back(window[r]);
            r = (r + 1) % kWindowSize;
            continue;
        }
        // Offset 0 is the byte written last. The copy goes byte by byte, so it may read what it
        // has just written: symbol 258 with offset 0 repeats the last byte five times.
        unsigned from = (r + kWindowSize - t.Offset - 1) % kWindowSize;
        for (unsigned k = 0; k < t.Symbol - 253u; ++k) {
            window[r] = window[from];
            out.push_back(window[r]);
            r = (r + 1) % kWindowSize;
            from = (from + 1) % kWindowSize;
        }
    }
    return out;
}

}  // namespace gta3::test
