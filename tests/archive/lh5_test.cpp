// Method 4 (LH5) through whole archives: round trips of the encoder,
// hand-made bit streams for the format's corners, damaged streams, and how
// many input bytes the decoder takes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "ArchiveTestUtil.h"
#include "Lh5Encoder.h"

namespace gta3 {
namespace {

using test::ArchiveEntry;
using test::ArchiveWriter;
using test::Bytes;
using test::Lh5BitWriter;
using test::Lh5Token;

struct Outcome {
    std::string raised = "ok";
    Bytes dest;
};

Outcome Expand(const ArchiveWriter& writer, int32_t key = 0, const TShowProgressEvent& progress = {}) {
    Outcome outcome;
    test::TempDir dir;
    const std::string path = dir.Write("m.GTA3_Mod", writer.Build());
    TModArchive archive;
    archive.Key = key;
    archive.OnShowProgress = progress;
    TMemoryStream dest;
    try {
        archive.ExpandEntryToStream(path, dest, "x");
    } catch (const Exception& error) {
        outcome.raised = error.ClassName();
    }
    outcome.dest = dest.Data();
    return outcome;
}

// An LH5 entry "x" with the stored bytes given; its checksum is that of `plain`.
ArchiveEntry Lh5Entry(const Bytes& stored, int32_t expandedSize, const Bytes& plain = {}) {
    ArchiveEntry entry;
    entry.name = "x";
    entry.stored = stored;
    entry.method = 4;
    entry.expandedSize = expandedSize;
    entry.plain = plain;
    return entry;
}

// Expands `stored` as an LH5 entry of `count` bytes and checks it gives `expected`.
void ExpectExpands(const Bytes& stored, int32_t count, const Bytes& expected) {
    ArchiveWriter writer;
    writer.AddRaw(Lh5Entry(stored, count, expected));
    const Outcome outcome = Expand(writer);
    EXPECT_EQ(outcome.raised, "ok");
    ASSERT_EQ(outcome.dest.size(), expected.size());
    EXPECT_EQ(outcome.dest, expected);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
    return out;
}

Bytes SampleText(size_t n) {
    static const char* words[] = {"texture ", "wheel ", "the ", "mod ", "archive ", "of ", "GTA3 ",
                                  "dictionary ", "replaces\n", "a ", "car ", "raster, "};
    std::mt19937 rng(7);
    Bytes out;
    while (out.size() < n) {
        const std::string w = words[rng() % 12];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

// Texture-like: smooth gradients with noise and repeated rows.
Bytes SampleRaster(size_t n) {
    std::mt19937 rng(11);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t x = i % 256;
        const size_t y = i / 1024;
        out[i] = static_cast<uint8_t>((x + y * 3 + (rng() % 4)) & 0xFF);
    }
    return out;
}

// Length code of the single symbol `lengthSymbol`, then single-symbol
// character and offset codes.
void PutSingles(Lh5BitWriter& w, unsigned lengthSymbol, unsigned charSymbol, unsigned offsetClass) {
    w.Put(5, 0);
    w.Put(5, lengthSymbol);
    w.Put(9, 0);
    w.Put(9, charSymbol);
    w.Put(4, 0);
    w.Put(4, offsetClass);
}

// A block header with single-symbol codes: the length code's symbol 0, the
// character code's `charSymbol`, the offset code's `offsetClass`.
void PutSingleCodes(Lh5BitWriter& w, uint16_t blockSize, unsigned charSymbol, unsigned offsetClass) {
    w.Put(16, blockSize);
    PutSingles(w, 0, charSymbol, offsetClass);
}

// A block of literals in which every byte value has an 8-bit code (so each
// literal is sent as itself): 43 header bits, then 8 bits per literal. With
// `sentOffsetCode` the unused offset code is sent as lengths 1, 2, 2 rather
// than as a single symbol, which makes the header 48 bits.
void PutIdentityLiterals(Lh5BitWriter& w, const Bytes& literals, bool sentOffsetCode = false) {
    w.Put(16, static_cast<uint32_t>(literals.size() & 0xFFFF));
    w.Put(5, 0);
    w.Put(5, 8 + 2);  // the length code's only symbol: length 8
    w.Put(9, 256);    // 256 lengths, each taking no bits
    if (sentOffsetCode) {
        w.Put(4, 3);
        for (unsigned l : {1, 2, 2}) w.PutSmallLength(l);
    } else {
        w.Put(4, 0);
        w.Put(4, 0);
    }
    for (uint8_t b : literals) w.Put(8, b);
}

// ---------------------------------------------------------------------------
// Round trips: the production parser's tokens through the test's block
// writer (fixed block sizes), and the production coder as a whole

struct RoundTripCase {
    const char* label;
    std::function<Bytes()> make;
    size_t maxBlockSymbols;
};

class Lh5RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Lh5RoundTrip, ExpandsToTheOriginal) {
    const RoundTripCase& c = GetParam();
    const Bytes plain = c.make();
    const std::vector<Lh5Token> tokens = ParseLh5(plain);
    ASSERT_EQ(test::ExpandLh5Tokens(tokens), plain) << "the parser's tokens";
    ExpectExpands(test::EncodeLh5Tokens(tokens, c.maxBlockSymbols), static_cast<int32_t>(plain.size()), plain);
    ExpectExpands(EncodeLh5(plain), static_cast<int32_t>(plain.size()), plain);
}

INSTANTIATE_TEST_SUITE_P(
    Lh5, Lh5RoundTrip,
    ::testing::Values(
        RoundTripCase{"empty", [] { return Bytes{}; }, 65535},
        RoundTripCase{"oneByte", [] { return Bytes{0x41}; }, 65535},
        RoundTripCase{"size8191", [] { return SampleText(8191); }, 65535},
        RoundTripCase{"size8192", [] { return SampleText(8192); }, 65535},
        RoundTripCase{"size8193", [] { return SampleText(8193); }, 65535},
        RoundTripCase{"longRuns", [] { return Concat(Concat(Bytes(100000, 'A'), Bytes(3, 'B')), Bytes(70000, 0)); }, 65535},
        RoundTripCase{"allMarkerBytes", [] { return Bytes(20000, 0x94); }, 65535},
        RoundTripCase{"text", [] { return SampleText(150000); }, 65535},
        RoundTripCase{"random", [] { return RandomBytes(50000, 1); }, 65535},
        RoundTripCase{"smallAlphabet", [] { return RandomBytes(60000, 2, 5); }, 65535},
        RoundTripCase{"raster", [] { return SampleRaster(200000); }, 65535},
        RoundTripCase{"severalBlocks", [] { return SampleText(40000); }, 1000},
        RoundTripCase{"blockPerSymbol", [] { return SampleText(300); }, 1},
        // More than 65535 literals: a second block; and blocks of 65536
        // symbols, whose size field is 0.
        RoundTripCase{"over64kSymbols", [] { return RandomBytes(200000, 3); }, 65535},
        RoundTripCase{"blocksOf65536", [] { return RandomBytes(140000, 4); }, 65536}),
    [](const auto& info) { return std::string(info.param.label); });

// Token streams the matcher does not make: matches into the window's initial
// spaces, offset 0 and 8191, every offset class, every match length.
TEST(Lh5Tokens, ArbitraryTokensExpandAsTheWindowModelSays) {
    for (const size_t maxBlock : {size_t{65535}, size_t{777}}) {
        std::mt19937 rng(static_cast<uint32_t>(maxBlock));
        std::vector<Lh5Token> tokens;
        tokens.push_back({256, 0});     // three spaces from the initial window
        tokens.push_back({509, 8191});  // 256 bytes from the write position itself
        for (int i = 0; i < 30000; ++i) {
            if (rng() % 3 == 0) {
                tokens.push_back({static_cast<uint16_t>(rng() % 256), 0});
            } else {
                const unsigned cls = rng() % 14;
                const unsigned offset = cls == 0 ? 0 : (1u << (cls - 1)) + rng() % (1u << (cls - 1));
                tokens.push_back({static_cast<uint16_t>(256 + rng() % 254), static_cast<uint16_t>(offset)});
            }
        }
        const Bytes expected = test::ExpandLh5Tokens(tokens);
        ExpectExpands(EncodeLh5Tokens(tokens, maxBlock), static_cast<int32_t>(expected.size()), expected);
    }
}

TEST(Lh5Entry, EncipheredEntryExpands) {
    const Bytes plain = SampleText(30000);
    ArchiveWriter writer;
    writer.key = 0x12345678;
    writer.Add("x", plain, 4, 2);
    const Outcome outcome = Expand(writer, writer.key);
    EXPECT_EQ(outcome.raised, "ok");
    EXPECT_EQ(outcome.dest, plain);
}

// ---------------------------------------------------------------------------
// Hand-made streams

TEST(Lh5Stream, SingleSymbolCodesTakeNoBits) {
    Lh5BitWriter w;
    PutSingleCodes(w, 5, 'Q', 0);    // QQQQQ
    PutSingleCodes(w, 2, 256 + 7, 0);  // two matches of 10 at offset 0: 20 more Q
    const Bytes expected = Concat(Bytes(5, 'Q'), Bytes(20, 'Q'));
    ExpectExpands(w.Finish(), 25, expected);
}

TEST(Lh5Stream, SingleSymbolOffsetClassStillReadsItsExtraBits) {
    Lh5BitWriter w;
    PutIdentityLiterals(w, Text("abcdefgh"));
    PutSingleCodes(w, 2, 256, 3);  // matches of 3, offsets 4 + 2 extra bits
    w.Put(2, 1);                   // offset 5: copy from 6 back
    w.Put(2, 0);                   // offset 4: copy from 5 back, over bytes just written
    ExpectExpands(w.Finish(), 14, Text("abcdefgh" "cde" "ghc"));
}

TEST(Lh5Stream, FirstMatchCopiesTheInitialSpaces) {
    Lh5BitWriter w;
    PutSingleCodes(w, 1, 256, 0);
    ExpectExpands(w.Finish(), 3, Text("   "));
}

// The length code: after its third length comes a 2-bit count of zero
// lengths, also when the count is exactly 3; a shorter list has no such field.
TEST(Lh5Stream, LengthCodeZeroCountFollowsTheThirdLength) {
    struct Case {
        unsigned count;
        std::vector<unsigned> firstThree;  // or fewer
        int zeroCount;                     // -1: no field
        std::vector<unsigned> rest;        // sent after the zero count
    };
    for (const Case& c : {Case{3, {1, 1, 0}, 3, {}}, Case{3, {1, 0, 1}, 0, {}}, Case{2, {1, 1}, -1, {}},
                          Case{5, {2, 2, 2}, 1, {2}}, Case{6, {1, 2, 0}, 2, {2}}}) {
        Lh5BitWriter w;
        w.Put(16, 3);
        w.Put(5, c.count);
        for (unsigned l : c.firstThree) w.PutSmallLength(l);
        if (c.zeroCount >= 0) w.Put(2, static_cast<uint32_t>(c.zeroCount));
        for (unsigned l : c.rest) w.PutSmallLength(l);
        w.Put(9, 0);
        w.Put(9, 'Z');
        w.Put(4, 0);
        w.Put(4, 0);
        ExpectExpands(w.Finish(), 3, Text("ZZZ"));
    }
}

// Character lengths sent with every zero-run form: symbol 1 (3..18 zeros,
// 4 bits), symbol 2 (20..531 zeros, 9 bits) and symbol 0 (one zero).
TEST(Lh5Stream, CharacterLengthsWithZeroRuns) {
    // Length code over symbols 0..5: lengths 3 2 3 3 3 2 (complete).
    const std::vector<uint8_t> lengthCode = {3, 2, 3, 3, 3, 2};
    // Character code: 'A' 1, 'B' 3, 'D' 3, symbol 300 (match of 47) 2.
    std::vector<uint8_t> charCode(510, 0);
    charCode['A'] = 1;
    charCode['B'] = 3;
    charCode['D'] = 3;
    charCode[300] = 2;

    Lh5BitWriter w;
    w.Put(16, 4);
    w.Put(5, 6);
    w.PutSmallLength(3);
    w.PutSmallLength(2);
    w.PutSmallLength(3);
    w.Put(2, 0);
    w.PutSmallLength(3);
    w.PutSmallLength(3);
    w.PutSmallLength(2);
    w.Put(9, 301);
    for (int i = 0; i < 3; ++i) {  // 3 x 18 zeros
        w.PutSymbol(lengthCode, 1);
        w.Put(4, 15);
    }
    w.PutSymbol(lengthCode, 1);  // 11 zeros: 65 in all
    w.Put(4, 8);
    w.PutSymbol(lengthCode, 3);  // 'A': length 1
    w.PutSymbol(lengthCode, 5);  // 'B': length 3
    w.PutSymbol(lengthCode, 0);  // 'C': one zero
    w.PutSymbol(lengthCode, 5);  // 'D': length 3
    w.PutSymbol(lengthCode, 2);  // 231 zeros: 69..299
    w.Put(9, 211);
    w.PutSymbol(lengthCode, 4);  // 300: length 2
    w.Put(4, 0);
    w.Put(4, 0);
    w.PutSymbol(charCode, 'A');
    w.PutSymbol(charCode, 'B');
    w.PutSymbol(charCode, 'D');
    w.PutSymbol(charCode, 300);
    ExpectExpands(w.Finish(), 50, Concat(Text("ABD"), Bytes(47, 'D')));
}

TEST(Lh5Stream, BlockSizeZeroHolds65536Symbols) {
    Lh5BitWriter w;
    PutSingleCodes(w, 0, 'A', 0);
    PutSingleCodes(w, 5, 'B', 0);
    ExpectExpands(w.Finish(), 65536 + 5, Concat(Bytes(65536, 'A'), Bytes(5, 'B')));
}

TEST(Lh5Stream, OffsetClass13ReachesTheWholeWindow) {
    const Bytes literals = RandomBytes(9000, 5);
    // Offset code: class 0 and class 13, one bit each.
    Lh5BitWriter w;
    PutIdentityLiterals(w, literals);
    w.Put(16, 3);
    w.Put(5, 0);
    w.Put(5, 0);
    w.Put(9, 0);
    w.Put(9, 256 + 7);  // matches of 10
    w.Put(4, 14);
    w.PutSmallLength(1);
    for (int i = 1; i < 13; ++i) w.PutSmallLength(0);
    w.PutSmallLength(1);
    w.Put(1, 1);
    w.Put(12, 0xFFF);  // offset 8191
    w.Put(1, 1);
    w.Put(12, 100);  // offset 4196
    w.Put(1, 0);     // offset 0
    std::vector<Lh5Token> tokens;
    for (uint8_t b : literals) tokens.push_back({b, 0});
    tokens.push_back({263, 8191});
    tokens.push_back({263, 4196});
    tokens.push_back({263, 0});
    ExpectExpands(w.Finish(), 9030, test::ExpandLh5Tokens(tokens));
}

TEST(Lh5Stream, LastMatchIsCopiedInFullPastTheCount) {
    // 'a', a 100-byte match, then a damaged block that is never read.
    Lh5BitWriter w;
    PutSingleCodes(w, 1, 'a', 0);
    PutSingleCodes(w, 1, 256 + 97, 0);
    w.Put(16, 1);
    w.Put(5, 3);
    for (int i = 0; i < 3; ++i) w.PutSmallLength(1);
    w.Put(2, 0);
    ExpectExpands(w.Finish(), 50, Bytes(101, 'a'));
}

// Input that ends early reads as zero bits: the rest of the block decodes
// the all-zero code, and a header read from zero bits is a block of 65536
// symbols with single-symbol codes of symbol 0 (zero bytes).
TEST(Lh5Stream, InputEndingEarlyReadsZeroBits) {
    std::vector<uint8_t> charCode(510, 0);
    charCode['A'] = 1;
    charCode['B'] = 1;
    Lh5BitWriter w;
    w.Put(16, 10);
    test::WriteLh5CharCode(w, charCode);
    w.Put(4, 0);
    w.Put(4, 0);
    w.PutSymbol(charCode, 'B');
    ExpectExpands(w.Finish(), 20, Concat(Concat(Text("B"), Bytes(9, 'A')), Bytes(10, 0)));
}

// ---------------------------------------------------------------------------
// Input taken: the entry walk reads the next header wherever the coder left
// the archive file, which pulls stored bytes in chunks of up to 8192.

// An entry "x" of stored bytes `text`, without the archive header.
Bytes StoredEntry(const std::string& text) {
    ArchiveWriter writer;
    writer.Add("x", Text(text));
    const Bytes archive = writer.Build();
    return Bytes(archive.begin() + 21, archive.end());
}

TEST(Lh5Input, CountZeroReadsNothingAndANegativeCountTheFirstChunk) {
    struct Case {
        int32_t count;
        const char* expected;
    };
    for (const Case& c : {Case{0, "innerouter"}, Case{-1, "outer"}}) {
        ArchiveWriter writer;
        writer.totalExpandedSize = 100;
        writer.AddRaw(Lh5Entry(StoredEntry("inner"), c.count));
        writer.Add("x", Text("outer"));
        const Outcome outcome = Expand(writer);
        EXPECT_EQ(outcome.raised, "ok") << c.count;
        EXPECT_EQ(outcome.dest, Text(c.expected)) << c.count;
    }
}

// The decoder holds 16 bits beyond those it has used and pulls a byte only
// when a request needs more: k identity literals after a header of H bits
// take exactly ceil((16 + H + 8k) / 8) bytes. With k = 8184 that is the
// first chunk of 8192 and no more, so an entry stored at offset 8192 of the
// data is read as the next entry; one literal more pulls the second chunk.
// With H = 48 the first chunk is used up to its last bit.
TEST(Lh5Input, TakesNoByteBeforeItNeedsIt) {
    for (const bool sentOffsetCode : {false, true}) {
        for (const size_t literalCount : {size_t{8184}, size_t{8185}}) {
            const Bytes literals = RandomBytes(literalCount, 8);
            Lh5BitWriter w;
            PutIdentityLiterals(w, literals, sentOffsetCode);
            Bytes stored = w.Finish();
            ASSERT_LE(stored.size(), 8192u);
            stored.resize(8192, 0);
            stored = Concat(stored, StoredEntry("inner"));
            ArchiveWriter writer;
            writer.totalExpandedSize = 100000;
            writer.AddRaw(Lh5Entry(stored, static_cast<int32_t>(literalCount), literals));
            const Outcome outcome = Expand(writer);
            EXPECT_EQ(outcome.raised, "ok");
            EXPECT_EQ(outcome.dest, literalCount == 8184 ? Concat(literals, Text("inner")) : literals)
                << literalCount << " literals, header of " << (sentOffsetCode ? 48 : 43) << " bits";
        }
    }
}

// The same rule over entries longer than one piece of input: k identity
// literals in b blocks take ceil((16 + 43b + 8k) / 8) bytes, and the walk
// reads the next header where the 8192-byte piece holding the last of them
// ends, however the decoder reads ahead. Enciphered, the key runs on over
// the pieces (the inner entry is stored so that the key gives it back).
struct PieceCase {
    size_t literals;
    bool enciphered;
};

class Lh5InputPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Lh5InputPieces, WalkGoesOnWhere8192BytePiecesEnd) {
    const PieceCase& c = GetParam();
    const Bytes literals = RandomBytes(c.literals, 21);
    Lh5BitWriter w;
    size_t headerBits = 0;
    for (size_t at = 0; at < literals.size(); at += 65535) {
        const size_t block = std::min<size_t>(65535, literals.size() - at);
        PutIdentityLiterals(w, Bytes(literals.begin() + static_cast<ptrdiff_t>(at),
                                     literals.begin() + static_cast<ptrdiff_t>(at + block)));
        headerBits += 43;
    }
    Bytes stored = w.Finish();
    const size_t taken = (16 + headerBits + 8 * c.literals + 7) / 8;
    const size_t pieceEnd = (taken + 8191) / 8192 * 8192;
    stored.resize(pieceEnd, 0xA5);
    const int32_t key = c.enciphered ? 0x5A6B7C8D : 0;
    Bytes inner = StoredEntry("inner");
    for (size_t i = 0; i < inner.size(); ++i) inner[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i & 3)));
    stored = Concat(stored, inner);
    ArchiveWriter writer;
    writer.key = key;
    writer.totalExpandedSize = 1 << 30;
    ArchiveEntry entry = Lh5Entry(stored, static_cast<int32_t>(c.literals), literals);
    entry.locked = c.enciphered ? 2 : 0;
    writer.AddRaw(entry);
    const Outcome outcome = Expand(writer, key);
    EXPECT_EQ(outcome.raised, "ok");
    EXPECT_EQ(outcome.dest, Concat(literals, Text("inner")));
}

INSTANTIATE_TEST_SUITE_P(Ends, Lh5InputPieces,
                         ::testing::Values(PieceCase{8184, false}, PieceCase{8185, false}, PieceCase{20000, false},
                                           PieceCase{20000, true}, PieceCase{262136, false},
                                           PieceCase{262137, false}, PieceCase{300001, true}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) {
                             return std::to_string(info.param.literals) + (info.param.enciphered ? "Enciphered" : "");
                         });

// A progress handler that answers -1 to a refill ends the input there: the
// refilled bytes stay unread and from then on the decoder takes zero bits
// without asking for more bytes.
TEST(Lh5Input, InputCancelledByProgressReadsZeroBits) {
    const Bytes literals = RandomBytes(9000, 9);
    Lh5BitWriter w;
    PutIdentityLiterals(w, literals);
    Bytes seen = w.Finish();
    ASSERT_GT(seen.size(), 8192u);
    const Bytes stored = seen;
    std::fill(seen.begin() + 8192, seen.end(), 0);
    // Literal k is the 8 bits at bit 43 + 8k of the bytes the decoder saw.
    Bytes expected;
    for (size_t k = 0; k < literals.size(); ++k) {
        const size_t bit = 43 + 8 * k;
        const unsigned pair = (seen[bit / 8] << 8) | seen[bit / 8 + 1];
        expected.push_back(static_cast<uint8_t>(pair >> (8 - bit % 8)));
    }
    ASSERT_EQ(Bytes(expected.begin(), expected.begin() + 8186), Bytes(literals.begin(), literals.begin() + 8186));
    ASSERT_NE(expected, literals);

    int calls = 0;  // 1: the start, 2: the first chunk, 3: the second chunk
    const TShowProgressEvent progress = [&](int32_t& percent) {
        if (++calls == 3) percent = -1;
    };
    ArchiveWriter writer;
    writer.AddRaw(Lh5Entry(stored, static_cast<int32_t>(literals.size()), expected));
    const Outcome outcome = Expand(writer, 0, progress);
    EXPECT_EQ(outcome.raised, "ok");
    EXPECT_EQ(outcome.dest, expected);
}

// Writes and progress reports in the order they happen: with identity
// literals the piece of input k >= 1 is read for literal 8192k - 7 (taking
// n + 8 bytes for n literals), before that literal is made, and block j is
// written once byte 8192(j + 1) + 1 is made.
TEST(Lh5Output, ProgressReportsFallBetweenTheSameWrites) {
    const Bytes literals = RandomBytes(20000, 5);
    Lh5BitWriter w;
    PutIdentityLiterals(w, literals);
    ArchiveWriter writer;
    writer.AddRaw(Lh5Entry(w.Finish(), static_cast<int32_t>(literals.size()), literals));
    test::TempDir dir;
    const std::string path = dir.Write("m.GTA3_Mod", writer.Build());

    std::vector<std::string> events;
    class LoggingStream final : public TStream {
    public:
        explicit LoggingStream(std::vector<std::string>& log) : log_(log) {}
        int64_t Read(void*, int64_t) override { return 0; }
        int64_t Write(const void*, int64_t count) override {
            log_.push_back("w" + std::to_string(count));
            return count;
        }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

    private:
        std::vector<std::string>& log_;
    } dest(events);
    TModArchive archive;
    archive.OnShowProgress = [&](int32_t& percent) { events.push_back("r" + std::to_string(percent)); };
    archive.ExpandEntryToStream(path, dest, "x");
    EXPECT_EQ(events, (std::vector<std::string>{"r0", "r40", "r81", "w8192", "r100", "w8192", "w3616", "r100"}));
}

// Takes every write and keeps only its length.
class CountingStream final : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override {
        ++writes;
        if (count != 8192) ++partialWrites;
        written += count;
        return count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return written; }

    int64_t written = 0;
    int64_t writes = 0;
    int64_t partialWrites = 0;
};

// A tiny entry that claims 2147483647 bytes and expands to more (matches of
// 256): the output allowance runs out at byte 2147483648, inside the last
// match. Only the whole 8192-byte blocks below 2147483647 bytes reach dest.
TEST(Lh5Output, MoreThanTheOutputAllowanceRaisesUnableToCompress) {
    Lh5BitWriter w;
    PutSingleCodes(w, 1, 0, 0);  // one zero byte
    for (int i = 0; i < 128; ++i) PutSingleCodes(w, 0, 509, 0);  // 65536 x 256 zeros each
    ArchiveWriter writer;
    writer.AddRaw(Lh5Entry(w.Finish(), 2147483647));
    test::TempDir dir;
    const std::string path = dir.Write("m.GTA3_Mod", writer.Build());
    TModArchive archive;
    CountingStream dest;
    EXPECT_THROW(archive.ExpandEntryToStream(path, dest, "x"), EUnableToCompress);
    EXPECT_EQ(dest.written, 262143LL * 8192);
    EXPECT_EQ(dest.writes, 262143);
    EXPECT_EQ(dest.partialWrites, 0);
}

// ---------------------------------------------------------------------------
// Damaged streams

// Length-code list: count, lengths, and the zero count after the third.
void PutLengthCode(Lh5BitWriter& w, const std::vector<unsigned>& lengths, unsigned zeros = 0) {
    w.Put(5, static_cast<uint32_t>(lengths.size()));
    for (size_t i = 0; i < lengths.size(); ++i) {
        w.PutSmallLength(lengths[i]);
        if (i == 2) w.Put(2, zeros);
    }
}

void PutOffsetCode(Lh5BitWriter& w, const std::vector<unsigned>& lengths) {
    w.Put(4, static_cast<uint32_t>(lengths.size()));
    for (unsigned l : lengths) w.PutSmallLength(l);
}

// The length code of symbols 2 (a long zero run, "0") and 3 (length 1, "1").
void PutRunAndOneLengthCode(Lh5BitWriter& w) { PutLengthCode(w, {0, 0, 1, 1}, 0); }

// Character code 'A' "0", 'B' "1": lengths 65 zeros, 1, 1.
void PutCharCodeAB(Lh5BitWriter& w) {
    PutRunAndOneLengthCode(w);
    w.Put(9, 'B' + 1);
    w.Put(1, 0);
    w.Put(9, 65 - 20);
    w.Put(1, 1);
    w.Put(1, 1);
}

// Character code of symbols 0 and 1 (length 1 each), sent with a count of
// 511 and a zero run of 20 + `extra` from index 2.
void PutCharCodeWithRun(Lh5BitWriter& w, unsigned extra) {
    PutRunAndOneLengthCode(w);
    w.Put(9, 511);
    w.Put(1, 1);
    w.Put(1, 1);
    w.Put(1, 0);
    w.Put(9, extra);
}

void PutSinglesAfterLengthCode(Lh5BitWriter& w) {
    w.Put(9, 0);
    w.Put(9, 'A');
    w.Put(4, 0);
    w.Put(4, 0);
}

struct DamagedCase {
    const char* label;
    std::function<void(Lh5BitWriter&)> put;  // everything after the block size (2)
    const char* raised;
    Bytes expected;  // when it expands
};

class Lh5Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Lh5Damaged, RaisesOrExpandsAsDecided) {
    const DamagedCase& c = GetParam();
    Lh5BitWriter w;
    w.Put(16, 2);
    c.put(w);
    ArchiveWriter writer;
    writer.AddRaw(Lh5Entry(w.Finish(), 2, c.expected));
    const Outcome outcome = Expand(writer);
    EXPECT_EQ(outcome.raised, c.raised);
    EXPECT_EQ(outcome.dest, c.expected);
}

std::vector<unsigned> LengthsOneTo16Then17() {
    std::vector<unsigned> lengths;
    for (unsigned l = 1; l <= 17; ++l) lengths.push_back(l);
    lengths.push_back(17);  // 1/2 + 1/4 + ... + 2 x 2^-17 fills the space
    return lengths;
}

const char* const kBad = "ELZHBadDecodeTable";

INSTANTIATE_TEST_SUITE_P(
    Lh5, Lh5Damaged,
    ::testing::Values(
        DamagedCase{"goodCodes", [](auto& w) { PutCharCodeAB(w); PutOffsetCode(w, {1, 1}); w.Put(2, 1); }, "ok", Text("AB")},
        // Code spaces not filled exactly, in each of the three codes.
        DamagedCase{"lengthCodeOverFull", [](auto& w) { PutLengthCode(w, {1, 1, 1}); PutSinglesAfterLengthCode(w); }, kBad, {}},
        DamagedCase{"lengthCodeUnderFull", [](auto& w) { PutLengthCode(w, {1, 2}); PutSinglesAfterLengthCode(w); }, kBad, {}},
        DamagedCase{"lengthCodeAllZero", [](auto& w) { PutLengthCode(w, {0, 0, 0}); PutSinglesAfterLengthCode(w); }, kBad, {}},
        DamagedCase{"charCodeUnderFull",
                    [](auto& w) { w.Put(5, 0); w.Put(5, 3); w.Put(9, 1); w.Put(8, 0); }, kBad, {}},
        DamagedCase{"charCodeOverFull",
                    [](auto& w) { w.Put(5, 0); w.Put(5, 3); w.Put(9, 3); w.Put(8, 0); }, kBad, {}},
        DamagedCase{"charCodeAllZero",
                    [](auto& w) { w.Put(5, 0); w.Put(5, 0); w.Put(9, 5); w.Put(8, 0); }, kBad, {}},
        DamagedCase{"offsetCodeUnderFull", [](auto& w) { PutCharCodeAB(w); PutOffsetCode(w, {1, 2}); }, kBad, {}},
        DamagedCase{"offsetCodeOverFull", [](auto& w) { PutCharCodeAB(w); PutOffsetCode(w, {1, 1, 1}); }, kBad, {}},
        DamagedCase{"offsetCodeAllZero", [](auto& w) { PutCharCodeAB(w); PutOffsetCode(w, {0, 0}); }, kBad, {}},
        // Lengths above 16, which the small-length form can express (up to 20).
        DamagedCase{"lengthCodeWithLength17",
                    [](auto& w) { PutLengthCode(w, LengthsOneTo16Then17()); PutSinglesAfterLengthCode(w); }, kBad, {}},
        DamagedCase{"lengthCodeCompleteBesidesA17",
                    [](auto& w) { PutLengthCode(w, {1, 1, 17}); PutSinglesAfterLengthCode(w); }, kBad, {}},
        DamagedCase{"offsetLength20", [](auto& w) { PutCharCodeAB(w); PutOffsetCode(w, {1, 20}); }, kBad, {}},
        // A length read past the code's 14 symbols plays no part.
        DamagedCase{"offsetLength17PastTheSymbols",
                    [](auto& w) {
                        PutCharCodeAB(w);
                        PutOffsetCode(w, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17});
                        w.Put(2, 1);
                    },
                    "ok", Text("AB")},
        // Single-symbol codes: the symbol must be one the code has.
        DamagedCase{"singleLengthSymbol18", [](auto& w) { PutSingles(w, 18, 'A', 0); }, "ok", Text("AA")},
        DamagedCase{"singleLengthSymbol19", [](auto& w) { PutSingles(w, 19, 'A', 0); }, kBad, {}},
        DamagedCase{"singleLengthSymbol31", [](auto& w) { PutSingles(w, 31, 'A', 0); }, kBad, {}},
        DamagedCase{"singleCharSymbol509", [](auto& w) { PutSingles(w, 0, 509, 0); }, "ok", Bytes(256, ' ')},
        DamagedCase{"singleCharSymbol510", [](auto& w) { PutSingles(w, 0, 510, 0); }, kBad, {}},
        DamagedCase{"singleCharSymbol511", [](auto& w) { PutSingles(w, 0, 511, 0); }, kBad, {}},
        DamagedCase{"singleOffsetClass13", [](auto& w) { PutSingles(w, 0, 256, 13); }, "ok", Bytes(3, ' ')},
        DamagedCase{"singleOffsetClass14", [](auto& w) { PutSingles(w, 0, 256, 14); }, kBad, {}},
        DamagedCase{"singleOffsetClass15", [](auto& w) { PutSingles(w, 0, 256, 15); }, kBad, {}},
        // The character lengths have room for 511 entries (0..510): a zero
        // run may end at 511 but not beyond.
        DamagedCase{"zeroRunEndingAt511",
                    [](auto& w) { PutCharCodeWithRun(w, 489); PutOffsetCode(w, {1, 1}); w.Put(2, 1); }, "ok", Bytes{0, 1}},
        DamagedCase{"zeroRunEndingAt512",
                    [](auto& w) { PutCharCodeWithRun(w, 490); PutOffsetCode(w, {1, 1}); }, kBad, {}},
        DamagedCase{"zeroRunFarPastTheEntries",
                    [](auto& w) {
                        PutCharCodeWithRun(w, 480);  // ends at 502; then 531 more zeros
                        w.Put(1, 0);
                        w.Put(9, 511);
                        PutOffsetCode(w, {1, 1});
                    },
                    kBad, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Lh5Damaged, LockedEntryRaisesInvalidKeyInstead) {
    Lh5BitWriter w;
    w.Put(16, 2);
    PutLengthCode(w, {1, 1, 1});
    PutSinglesAfterLengthCode(w);
    ArchiveWriter writer;
    writer.key = 7;
    writer.AddRaw(Lh5Entry(w.Finish(), 2)).locked = 1;
    EXPECT_EQ(Expand(writer, 7).raised, "EInvalidKey");
    writer.entries[0].locked = 0;
    EXPECT_EQ(Expand(writer, 7).raised, "ELZHBadDecodeTable");
}

// Blocks of `literals` A's (single-symbol codes), then a block whose length
// code is not complete. Raised, the output has reached dest in whole
// 8192-byte blocks, each once the byte after it was made; an output limit
// met before the bad block (at the write of the block that passes it) ends
// the expansion there instead.
struct BadLaterBlockCase {
    size_t literals;
    int64_t limit;
    const char* end;  // the exception, or "limit"
    size_t kept;
};

class Lh5BadLaterBlock : public ::testing::TestWithParam<BadLaterBlockCase> {};

TEST_P(Lh5BadLaterBlock, KeepsTheBlocksMadeBefore) {
    const BadLaterBlockCase& c = GetParam();
    Lh5BitWriter w;
    for (size_t left = c.literals; left > 0;) {
        const size_t block = std::min<size_t>(left, 65535);
        PutSingleCodes(w, static_cast<uint16_t>(block), 'A', 0);
        left -= block;
    }
    w.Put(16, 1);
    PutLengthCode(w, {1, 2});
    ArchiveWriter writer;
    writer.AddRaw(Lh5Entry(w.Finish(), static_cast<int32_t>(c.literals + 1000)));
    test::TempDir dir;
    const std::string path = dir.Write("m.GTA3_Mod", writer.Build());
    TModArchive archive;
    TMemoryStream dest;
    std::string end;
    try {
        end = archive.ExpandEntryToStream(path, dest, "x", c.limit) == TExpandEnd::LimitReached ? "limit" : "complete";
    } catch (const Exception& error) {
        end = error.ClassName();
    }
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(dest.Data(), Bytes(c.kept, 'A'));
}

constexpr int64_t kNoLimit = TModArchive::kNoOutputLimit;

INSTANTIATE_TEST_SUITE_P(
    Cases, Lh5BadLaterBlock,
    ::testing::Values(BadLaterBlockCase{16384, kNoLimit, "ELZHBadDecodeTable", 8192},
                      BadLaterBlockCase{16385, kNoLimit, "ELZHBadDecodeTable", 16384},
                      BadLaterBlockCase{300000, kNoLimit, "ELZHBadDecodeTable", 294912},
                      BadLaterBlockCase{524288, kNoLimit, "ELZHBadDecodeTable", 516096},
                      BadLaterBlockCase{20000, 8191, "limit", 8191},
                      BadLaterBlockCase{20000, 16383, "limit", 16383},
                      BadLaterBlockCase{24576, 16384, "ELZHBadDecodeTable", 16384},
                      BadLaterBlockCase{24577, 16384, "limit", 16384},
                      BadLaterBlockCase{300000, 270000, "limit", 270000}),
    [](const ::testing::TestParamInfo<BadLaterBlockCase>& info) {
        return std::to_string(info.param.literals) + "Limit" +
               (info.param.limit == kNoLimit ? std::string("None") : std::to_string(info.param.limit));
    });

// A bad table in a later block: the output reaches dest in whole 8192-byte
// blocks only.
TEST(Lh5Damaged, BadSecondBlockKeepsTheWholeOutputBlocks) {
    Lh5BitWriter w;
    PutSingleCodes(w, 20000, 'A', 0);
    w.Put(16, 1);
    PutLengthCode(w, {1, 2});
    ArchiveWriter writer;
    writer.AddRaw(Lh5Entry(w.Finish(), 30000));
    const Outcome outcome = Expand(writer);
    EXPECT_EQ(outcome.raised, "ELZHBadDecodeTable");
    EXPECT_EQ(outcome.dest, Bytes(16384, 'A'));
}

}  // namespace
}  // namespace gta3
