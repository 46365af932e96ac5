// Method 2 (LZHUF) through a whole archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "ArchiveTestUtil.h"
#include "Encoders.h"
#include "LzhModel.h"
#include "Stream.h"

namespace gta3 {
namespace {

using test::Bytes;
using LzhToken = TLzhToken;

Bytes Text(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"the", "texture", "mod", "archive", "of", "a", "car",
                                         "Liberty", "City", "island", "bridge", "and", "to", "police",
                                         "wheel", "door", "window", "light", "\n", "radar", "1998"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const std::string word = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(rng() % 9 == 0 ? ',' : ' ');
    }
    out.resize(n);
    return out;
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Runs of random bytes with random lengths, some far longer than a match.
Bytes Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) out.insert(out.end(), 1 + rng() % 300, static_cast<uint8_t>(rng()));
    out.resize(n);
    return out;
}

// 32-bit pixels: smooth gradients with a little noise, like texture data.
Bytes Pixels(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t pixel = i / 4;
        out[i] = static_cast<uint8_t>((pixel % 64) * (i % 4 + 1) + (rng() % 4 == 0 ? rng() % 3 : 0));
    }
    return out;
}

Bytes Mixed(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (uint32_t part = 0; out.size() < n; ++part) {
        const size_t size = 1000 + rng() % 20000;
        Bytes chunk;
        switch (part % 4) {
            case 0: chunk = Text(size, seed + part); break;
            case 1: chunk = Random(size, seed + part); break;
            case 2: chunk = Runs(size, seed + part); break;
            default: chunk = Pixels(size, seed + part); break;
        }
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    out.resize(n);
    return out;
}

// The bytes a token list stands for: a plain LZSS replay over a window of
// 4036 spaces whose last 60 positions start as zero.
Bytes Replay(const std::vector<LzhToken>& tokens) {
    uint8_t window[4096] = {};
    std::fill_n(window, 4036, uint8_t{0x20});
    int r = 4036;
    Bytes out;
    const auto put = [&](uint8_t byte) {
        out.push_back(byte);
        window[r] = byte;
        r = (r + 1) & 4095;
    };
    for (const LzhToken& t : tokens) {
        if (t.Symbol < 256) {
            put(static_cast<uint8_t>(t.Symbol));
        } else {
            const int start = r - t.Offset - 1;
            for (int k = 0; k < t.Symbol - 253; ++k) put(window[(start + k) & 4095]);
        }
    }
    return out;
}

test::ArchiveEntry LzhEntry(const std::string& name, Bytes stored, int32_t expandedSize, Bytes plain) {
    test::ArchiveEntry entry;
    entry.name = name;
    entry.stored = std::move(stored);
    entry.method = 2;
    entry.expandedSize = expandedSize;
    entry.plain = std::move(plain);
    return entry;
}

// The bytes of one stored entry as it sits in an archive, without the archive header.
Bytes StoredEntryBytes(const std::string& name, const std::string& text) {
    test::ArchiveWriter writer;
    writer.Add(name, Bytes(text.begin(), text.end()), 0);
    const Bytes archive = writer.Build();
    return Bytes(archive.begin() + TModArchive::kArchiveHeaderSize, archive.end());
}

// --- Round trips through the test encoder ------------------------------------

struct RoundTripCase {
    const char* label;
    std::function<Bytes()> make;
};

class LzhRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LzhRoundTrip, GivesThePlainBytesBack) {
    const Bytes plain = GetParam().make();
    test::ArchiveWriter writer;
    writer.Add("x", plain, 2);
    EXPECT_EQ(test::ExpandFromArchive(writer, "x"), plain);
}

INSTANTIATE_TEST_SUITE_P(
    Lzh, LzhRoundTrip,
    ::testing::Values(
        RoundTripCase{"empty", [] { return Bytes{}; }},
        RoundTripCase{"oneByte", [] { return Bytes{0x41}; }},
        RoundTripCase{"text8191", [] { return Text(8191, 1); }},
        RoundTripCase{"text8192", [] { return Text(8192, 2); }},
        RoundTripCase{"text8193", [] { return Text(8193, 3); }},
        RoundTripCase{"random8193", [] { return Random(8193, 4); }},
        RoundTripCase{"everyByteValue", [] { Bytes b; for (int i = 0; i < 256 * 3; ++i) b.push_back(static_cast<uint8_t>(i * 7)); return b; }},
        RoundTripCase{"longRun", [] { return Bytes(100000, 0x41); }},
        RoundTripCase{"allMarkerBytes", [] { return Bytes(5000, 0x94); }},
        RoundTripCase{"runs", [] { return Runs(60000, 5); }},
        RoundTripCase{"text", [] { return Text(50000, 6); }},
        RoundTripCase{"pixels", [] { return Pixels(70000, 7); }},
        RoundTripCase{"random", [] { return Random(40000, 8); }},
        RoundTripCase{"mixed200k", [] { return Mixed(200000, 9); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LzhRoundTrip, MixedDataRebuildsTheTreeSeveralTimes) {
    // The root count reaches 0x8000 after 32,454 symbols: make sure the big
    // case above really crosses that point several times.
    EXPECT_GT(ParseLzh(Mixed(200000, 9)).size(), 2u * 32454u);
}

TEST(LzhRoundTrip, EntriesOfOneNameAndEncipheredOnesFollowEachOther) {
    const Bytes first = Mixed(30000, 10);
    const Bytes other = Text(9000, 11);
    const Bytes second = Pixels(20000, 12);
    test::ArchiveWriter writer;
    writer.key = 0x5A3C9617;
    writer.Add("tex", first, 2);
    writer.Add("other", other, 2);
    writer.Add("TEX", second, 2, 2);
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(test::ExpandFromArchive(writer, "tex", writer.key), expected);
}

// --- Token streams for the window's edges ------------------------------------

struct TokenCase {
    const char* label;
    std::function<std::vector<LzhToken>()> tokens;
    int32_t expandedSize;  // -1: the replayed length
};

class LzhTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LzhTokens, ExpandLikeAPlainReplay) {
    const auto tokens = GetParam().tokens();
    const Bytes expected = Replay(tokens);
    const int32_t count = GetParam().expandedSize >= 0 ? GetParam().expandedSize : static_cast<int32_t>(expected.size());
    test::ArchiveWriter writer;
    writer.AddRaw(LzhEntry("x", EncodeLzhTokens(tokens), count, expected));
    writer.totalExpandedSize = 1 << 20;
    EXPECT_EQ(test::ExpandFromArchive(writer, "x"), expected);
}

std::vector<LzhToken> Literals(const Bytes& bytes) {
    std::vector<LzhToken> tokens;
    for (uint8_t b : bytes) tokens.push_back(LzhLiteral(b));
    return tokens;
}

std::vector<LzhToken> Then(std::vector<LzhToken> tokens, const std::vector<LzhToken>& more) {
    tokens.insert(tokens.end(), more.begin(), more.end());
    return tokens;
}

// Literal i repeated Fibonacci(i + 1) times, the most frequent first: the
// counts make a tree of deep codes (17 bits), far below the expander's
// lookup.
std::vector<LzhToken> FibonacciLiterals() {
    std::vector<LzhToken> tokens;
    uint32_t previous = 1;
    uint32_t current = 1;
    for (int i = 0; i < 24; ++i) {
        tokens.insert(tokens.end(), current, LzhLiteral(static_cast<uint8_t>(i)));
        current = std::exchange(previous, current) + current;
    }
    std::reverse(tokens.begin(), tokens.end());
    return tokens;
}

TEST(LzhModel, CodesNeverOutgrowTheLongestCode) {
    // The expander reads a whole symbol from the bits it holds without a
    // check per bit, trusting LzhMaxCodeLength.
    TLzhModel model;
    int longest = 0;
    for (const LzhToken& token : FibonacciLiterals()) {
        model.LzhUpdateSymbol(token.Symbol);
        for (int symbol = 0; symbol < LzhSymbolCount; ++symbol) {
            int length = 0;
            model.LzhCodeOf(symbol, length);
            longest = std::max(longest, length);
        }
    }
    EXPECT_GE(longest, 16);
    EXPECT_LE(longest, LzhMaxCodeLength);
}

INSTANTIATE_TEST_SUITE_P(
    Lzh, LzhTokens,
    ::testing::Values(
        // The byte before the first write position is a space.
        TokenCase{"firstMatchOffset0GivesSpaces", [] { return std::vector{LzhMatch(3, 0)}; }, -1},
        TokenCase{"firstMatchReadsWholePrefill", [] { return std::vector{LzhMatch(60, 59), LzhMatch(60, 4035)}; }, -1},
        // Window positions 4036..4095 start as zero until written.
        TokenCase{"unwrittenTailReadsZero", [] { return std::vector{LzhLiteral('a'), LzhMatch(60, 4094)}; }, -1},
        TokenCase{"offset0RepeatsLastByte", [] { return std::vector{LzhLiteral('a'), LzhLiteral('b'), LzhMatch(40, 0)}; }, -1},
        TokenCase{"offset4095CopiesByte4096Back",
                  [] { return Then(Literals(Random(4096, 20)), {LzhMatch(5, 4095), LzhMatch(60, 4095)}); }, -1},
        TokenCase{"everyUpperOffsetCode",
                  [] {
                      auto tokens = Literals(Random(4096, 21));
                      for (int u = 0; u < 64; ++u) {
                          tokens.push_back(LzhMatch(3 + u % 58, u * 64 + (u * 37) % 64));
                          tokens.push_back(LzhLiteral(static_cast<uint8_t>(u)));
                      }
                      return tokens;
                  }, -1},
        TokenCase{"everyMatchLength",
                  [] {
                      auto tokens = Literals(Text(300, 22));
                      for (int length = 3; length <= 60; ++length) tokens.push_back(LzhMatch(length, length * 3));
                      return tokens;
                  }, -1},
        TokenCase{"deepCodes", [] { return Then(FibonacciLiterals(), {LzhMatch(60, 4000)}); }, -1},
        // The count is tested between symbols only: the last match is copied in full.
        TokenCase{"lastMatchRunsPastCount",
                  [] { return std::vector{LzhLiteral('a'), LzhLiteral('b'), LzhMatch(60, 1)}; }, 3}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Short and damaged input --------------------------------------------------

TEST(LzhInput, EmptyInputDecodesZeroBits) {
    // All zero bits from the start tree: root, then bit 0 eight times, reach symbol 't'.
    test::ArchiveWriter writer;
    writer.AddRaw(LzhEntry("x", {}, 1, {'t'}));
    EXPECT_EQ(test::ExpandFromArchive(writer, "x"), Bytes{'t'});
}

// Expands entry "x" of `writer`; the checksum's verdict is ignored.
Bytes ExpandIgnoringChecksum(const test::ArchiveWriter& writer) {
    test::TempDir dir;
    const std::string path = dir.Write("t.GTA3_Mod", writer.Build());
    TMemoryStream dest;
    TModArchive archive;
    try {
        archive.ExpandEntryToStream(path, dest, "x");
    } catch (const EBadChecksum&) {
    }
    return dest.Data();
}

TEST(LzhInput, ShortInputGoesOnWithZeroBitsUntilTheCount) {
    const Bytes plain = Mixed(30000, 30);
    Bytes stored = EncodeLzh(plain);
    stored.resize(stored.size() / 2);
    Bytes padded = stored;
    padded.resize(stored.size() + 4 * plain.size(), 0);

    test::ArchiveWriter shortWriter;
    shortWriter.AddRaw(LzhEntry("x", stored, static_cast<int32_t>(plain.size()), plain));
    EXPECT_THROW(test::ExpandFromArchive(shortWriter, "x"), EBadChecksum);

    test::ArchiveWriter paddedWriter;
    paddedWriter.AddRaw(LzhEntry("x", padded, static_cast<int32_t>(plain.size()), plain));
    const Bytes fromShort = ExpandIgnoringChecksum(shortWriter);
    EXPECT_EQ(fromShort, ExpandIgnoringChecksum(paddedWriter));
    ASSERT_GE(fromShort.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 10000, fromShort.begin()));

    test::ArchiveWriter acceptedWriter;
    acceptedWriter.AddRaw(LzhEntry("x", stored, static_cast<int32_t>(plain.size()), fromShort));
    EXPECT_EQ(test::ExpandFromArchive(acceptedWriter, "x"), fromShort);
}

// --- How much input the decoder takes -----------------------------------------
//
// The walk reads the next entry header where the coder left the file, and the
// coder pulls 8192-byte chunks. The archive below holds three entries named
// "x": an LZH stream that has, at stored offset 8192, the bytes of a whole
// stored entry "x" ("EMBEDDED"); then a real stored entry "x" ("OUTER"). If
// the decoder took no byte beyond the first 8192, the walk meets the
// embedded entry too.

Bytes ExpandWithEmbeddedEntry(const Bytes& stream, int32_t count, const Bytes& plain, size_t embedAt) {
    Bytes stored = stream;
    stored.resize(embedAt, 0);
    const Bytes embedded = StoredEntryBytes("x", "EMBEDDED");
    stored.insert(stored.end(), embedded.begin(), embedded.end());
    test::ArchiveWriter writer;
    writer.AddRaw(LzhEntry("x", stored, count, plain));
    writer.Add("x", Bytes{'O', 'U', 'T', 'E', 'R'}, 0);
    writer.totalExpandedSize = 1 << 20;
    return test::ExpandFromArchive(writer, "x");
}

Bytes Cat(Bytes a, const std::string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LzhInput, CountZeroOrNegativeReadsNothing) {
    for (int32_t count : {0, -5}) {
        EXPECT_EQ(ExpandWithEmbeddedEntry({}, count, {}, 0), Cat({}, "EMBEDDEDOUTER")) << count;
    }
}

// Literal tokens whose coded stream is exactly `bytes` long (searched over
// prefixes of random literal lists).
std::vector<LzhToken> LiteralsCodedIn(size_t bytes) {
    // About one random literal run in nine codes to exactly `bytes`; 200
    // tries make a miss all but impossible, and a miss fails the test.
    for (uint32_t seed = 40; seed < 240; ++seed) {
        const auto all = Literals(Random(2 * bytes, seed));
        size_t lo = 1;
        size_t hi = all.size();
        while (lo < hi) {  // the shortest prefix coded in >= bytes
            const size_t mid = (lo + hi) / 2;
            if (EncodeLzhTokens({all.begin(), all.begin() + static_cast<ptrdiff_t>(mid)}).size() < bytes) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        std::vector<LzhToken> prefix(all.begin(), all.begin() + static_cast<ptrdiff_t>(lo));
        if (EncodeLzhTokens(prefix).size() == bytes) return prefix;
    }
    ADD_FAILURE() << "no literal run codes to exactly " << bytes << " bytes";
    return {};
}

TEST(LzhInput, TakesOneByteBeyondAStreamEndingInALiteral) {
    // The bit reader keeps at least 9 bits once it has read any: after the
    // last literal's last bit it has taken the stream's bytes plus one.
    for (const size_t streamLength : {8191u, 8192u}) {
        const auto tokens = LiteralsCodedIn(streamLength);
        const Bytes plain = Replay(tokens);
        const Bytes result = ExpandWithEmbeddedEntry(EncodeLzhTokens(tokens),
                                                     static_cast<int32_t>(plain.size()), plain, 8192);
        EXPECT_EQ(result, Cat(plain, streamLength == 8191 ? "EMBEDDEDOUTER" : "OUTER")) << streamLength;
    }
}

}  // namespace
}  // namespace gta3
