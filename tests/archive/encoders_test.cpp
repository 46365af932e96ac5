// The coding side: the run-length writer rules, length-limited Huffman
// codes, the LH5 coder's window, block splitting and incompressible data,
// and whole archives written by TModArchiveWriter and read back.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>

#include "ArchiveTestUtil.h"
#include "ByteOrder.h"
#include "Encoders.h"
#include "HuffmanLengths.h"
#include "Lh5Encoder.h"
#include "MethodTable.h"
#include "ModArchiveWriter.h"

namespace gta3 {
namespace {

using test::Bytes;

// The standard fixes the output sequence of mt19937, so one seed gives the same bytes on every
// platform. Each byte keeps the low 8 bits of one draw.
Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Draws whole words until at least n bytes exist, then cuts to n, so the last word may be
// incomplete. The small vocabulary repeats often, which gives the coders matches and skewed counts
// to work with.
Bytes Text(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"road", "kerb", "txd", "the", "wheel", "alpha", "mask", "Portland"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        // The 8 must stay equal to the number of entries in kWords.
        const std::string word = kWords[rng() % 8];
        out.insert(out.end(), word.begin(), word.end());
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }
// The first argument is taken by value, so the caller's bytes stay as they are.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- Run-length writer rules ---------------------------------------------------

struct RleCase {
    // Becomes part of the gtest name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char* label;
    Bytes plain;
    Bytes stored;
};

class RleWriter : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleWriter, FollowsTheWriterRules) {
    const RleCase& c = GetParam();
    // Compares the exact coded bytes first, since a round trip alone would also accept a valid but
    // different coding.
    EXPECT_EQ(EncodeRle(c.plain), c.stored);
    test::ArchiveWriter writer;
    writer.Add("x", c.plain, kMethodRle);
    EXPECT_EQ(test::ExpandFromArchive(writer, "x"), c.plain);
}

// A run is the byte, 0x94 and a count that includes the byte already written: three 0x41 become 41
// 94 03. A literal 0x94 is followed by 0. Counts stop at 255, so 256 bytes leave one plain byte
// over, while 258 leave three, enough for a second run.
INSTANTIATE_TEST_SUITE_P(
    Rle, RleWriter,
    ::testing::Values(RleCase{"single", {0x41}, {0x41}},
                      RleCase{"pairIsTwoPlainBytes", {0x41, 0x41}, {0x41, 0x41}},
                      RleCase{"threeIsARun", {0x41, 0x41, 0x41}, {0x41, 0x94, 3}},
                      RleCase{"markersNeverRun", {0x94, 0x94, 0x94}, {0x94, 0, 0x94, 0, 0x94, 0}},
                      RleCase{"markerAfterAPair", {0x41, 0x41, 0x94}, {0x41, 0x41, 0x94, 0}},
                      RleCase{"run255", Repeat(0x41, 255), {0x41, 0x94, 255}},
                      RleCase{"run256", Repeat(0x41, 256), {0x41, 0x94, 255, 0x41}},
                      RleCase{"run258", Repeat(0x41, 258), {0x41, 0x94, 255, 0x41, 0x94, 3}},
                      RleCase{"zeros", Repeat(0, 4), {0, 0x94, 4}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Huffman code lengths ----------------------------------------------------------

// Kraft sum of the lengths in units of 2^-16: exactly 65536 for a complete code.
uint64_t KraftUnits(const std::vector<uint8_t>& lengths) {
    // A code of length l takes 2^(16 - l) units, so lengths 1, 2, 2 give 32768 + 16384 + 16384 =
    // 65536. Length 0 marks an unused symbol and adds nothing. Lengths must not exceed 16, or the
    // shift count would be negative.
    uint64_t sum = 0;
    for (uint8_t l : lengths)
        if (l != 0) sum += uint64_t{1} << (16 - l);
    return sum;
}

TEST(HuffmanLengths, SkewedCountsAreLimitedTo16BitsAndStayComplete) {
    // Fibonacci counts make a plain Huffman tree as deep as the symbol count.
    std::vector<uint32_t> freq(40);
    freq[0] = freq[1] = 1;
    // The last of the 40 counts is 102334155, still below the cap of 2^30. The cap would keep the
    // 32-bit sums from overflowing if the list were made longer.
    for (size_t i = 2; i < freq.size(); ++i) freq[i] = std::min<uint64_t>(freq[i - 1] + freq[i - 2], 1u << 30);
    const std::vector<uint8_t> lengths = HuffmanLengths(freq, 16);
    // Without a limit the tree would be 39 levels deep, so the longest code has to sit exactly at
    // the limit.
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 16);
    EXPECT_EQ(KraftUnits(lengths), 65536u);
    // More frequent symbols never get longer codes.
    for (size_t i = 1; i < freq.size(); ++i) EXPECT_LE(lengths[i], lengths[i - 1]) << i;
}

TEST(HuffmanLengths, FewSymbols) {
    // A lone used symbol gets length 0, not 1, so the lengths alone do not tell which symbol it
    // is.
    EXPECT_EQ(HuffmanLengths(std::vector<uint32_t>{0, 7, 0}, 16), (std::vector<uint8_t>{0, 0, 0}));
    // With two used symbols both get one bit, however uneven their counts are.
    EXPECT_EQ(HuffmanLengths(std::vector<uint32_t>{0, 7, 0, 1}, 16), (std::vector<uint8_t>{0, 1, 0, 1}));
    const std::vector<uint8_t> even = HuffmanLengths(std::vector<uint32_t>(510, 5), 16);
    EXPECT_EQ(KraftUnits(even), 65536u);
    // A complete code over 510 equal counts has 2 codes of 8 bits and 508 of 9: 2 x 256 + 508 x
    // 128 = 65536 units.
    EXPECT_EQ(std::count(even.begin(), even.end(), 9) + std::count(even.begin(), even.end(), 8), 510);
}

// --- LH5 coder ----------------------------------------------------------------------

TEST(Lh5Coder, FindsMatchesAcrossTheWholeWindow) {
    // The first 40 bytes again, 8192 and 8193 bytes after they began.
    for (const auto& [gap, reachable] : {std::pair<size_t, bool>{8192, true}, {8193, false}}) {
        const Bytes head = Random(gap, 5);
        const Bytes plain = Concat(head, Bytes(head.begin(), head.begin() + 40));
        const std::vector<TLh5Token> tokens = ParseLh5(plain);
        // A match of length n has symbol 256 + n - 3, and Offset is the distance back less one. A
        // 40-byte match from 8192 back is therefore symbol 293 with offset 8191.
        const bool farMatch = std::any_of(tokens.begin(), tokens.end(), [](const TLh5Token& t) {
            return t.Symbol == 256 + 40 - 3 && t.Offset == 8191;
        });
        EXPECT_EQ(farMatch, reachable) << gap;
        // Holds for both gaps: where the far match is out of reach, the tokens must still give the
        // same bytes.
        EXPECT_EQ(test::ExpandLh5Tokens(tokens), plain);
    }
}

TEST(Lh5Coder, SplitsBlocksWhereTheDataChanges) {
    // Symbol statistics change at bytes 60000 and 120000, so a single code for all of it would fit
    // neither the words nor the noise.
    const Bytes plain = Concat(Concat(Text(60000, 1), Random(60000, 2)), Text(60000, 3));
    const std::vector<TLh5Token> tokens = ParseLh5(plain);
    const Bytes split = EncodeLh5(plain);
    // The first block's size field: fewer symbols than the whole.
    const unsigned firstBlock = split[0] << 8 | split[1];
    EXPECT_LT(firstBlock, tokens.size());
    // The same tokens in fixed blocks of up to 65535 symbols are the yardstick: the extra block
    // headers must cost less than the better fitting codes save.
    EXPECT_LT(split.size(), EncodeLh5Tokens(tokens, 65535).size());
    EXPECT_EQ(test::ExpandFromArchive([&] {
                  test::ArchiveWriter writer;
                  // AddRaw takes the bytes already coded, so the reader is run on exactly what was
                  // measured above. The plain bytes at the end are for the entry's checksum.
                  writer.AddRaw({"x", split, kMethodLh5, static_cast<int32_t>(plain.size()), 0, {}, {}, {}, plain});
                  return writer;
              }(),
                                      "x"),
              plain);
}

TEST(Lh5Coder, IncompressibleDataGrowsLittle) {
    const Bytes plain = Random(200000, 9);
    // For 200000 bytes the allowance is 3125, so the result must stay below 203125.
    EXPECT_LT(EncodeLh5(plain).size(), plain.size() + plain.size() / 64);
}

// --- Archive writer -------------------------------------------------------------------

struct WriterCase {
    const char* label;
    uint8_t method;
    TEntryLock lock;
};

class ArchiveWriterRoundTrip : public ::testing::TestWithParam<WriterCase> {};

// Writes all entries with one method and lock, and appends what Add reports to `written` unless
// that is null. `method` must be in the method table, because MethodByNumber gives null for an
// unknown number and the result is dereferenced here.
Bytes WriteArchive(const std::vector<std::pair<std::string, Bytes>>& entries, uint8_t method, TEntryLock lock,
                   int32_t key, std::vector<TWrittenEntry>* written = nullptr) {
    TMemoryStream out;
    TModArchiveWriter writer(out, MethodByNumber(method)->Id, key);
    for (const auto& [name, plain] : entries) {
        const TWrittenEntry entry = writer.Add(name, plain, method, lock);
        if (written) written->push_back(entry);
    }
    writer.Finish();
    return out.Data();
}

struct ReadBack {
    std::string raised = "ok";
    Bytes dest;
};

// Turns an Exception into its class name so that tests can compare it as text. The assignment is
// skipped when expansion raises, which leaves dest empty. Other exception types pass through and
// fail the test.
ReadBack Read(const Bytes& archive, const std::string& name, int32_t key) {
    ReadBack result;
    TModArchive reader;
    reader.Key = key;
    try {
        result.dest = test::ExpandFromArchive(archive, name, reader);
    } catch (const Exception& error) {
        result.raised = error.ClassName();
    }
    return result;
}

TEST_P(ArchiveWriterRoundTrip, ReaderGivesEveryEntryBack) {
    const WriterCase& c = GetParam();
    // Locked entries are refused with key 0, so those cases need another one. A negative key
    // complements the positive 7 used in HeaderFieldsAndStoredFallback.
    const int32_t key = c.lock == TEntryLock::Open ? 0 : -123456789;
    // Besides ordinary text, the entries bring 300 marker bytes, which run-length coding has to
    // escape one by one, an entry of no bytes, and noise that does not compress.
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"filelist", Text(3000, 4)}, {"road.tex", Concat(Text(20000, 5), Repeat(0x94, 300))}, {"empty", {}},
        {"noise.tex", Random(5000, 6)}};
    const Bytes archive = WriteArchive(entries, c.method, c.lock, key);
    for (const auto& [name, plain] : entries) {
        const ReadBack back = Read(archive, name, key);
        EXPECT_EQ(back.raised, "ok") << name;
        EXPECT_EQ(back.dest, plain) << name;
    }
    if (c.lock != TEntryLock::Open) {
        // Neither a missing key nor one that is off by one may get through.
        EXPECT_EQ(Read(archive, "road.tex", 0).raised, "EInvalidKey");
        EXPECT_EQ(Read(archive, "road.tex", key + 1).raised, "EInvalidKey");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writer, ArchiveWriterRoundTrip,
    ::testing::Values(WriterCase{"stored", kMethodStored, TEntryLock::Open},
                      WriterCase{"rle", kMethodRle, TEntryLock::Open},
                      WriterCase{"lzh", kMethodLzh, TEntryLock::Open},
                      WriterCase{"lh5", kMethodLh5, TEntryLock::Open},
                      WriterCase{"lh5Locked", kMethodLh5, TEntryLock::Locked},
                      WriterCase{"lzhEnciphered", kMethodLzh, TEntryLock::Enciphered},
                      WriterCase{"storedEnciphered", kMethodStored, TEntryLock::Enciphered},
                      WriterCase{"rleEnciphered", kMethodRle, TEntryLock::Enciphered}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ArchiveWriter, HeaderFieldsAndStoredFallback) {
    std::vector<TWrittenEntry> written;
    const Bytes archive = WriteArchive({{"a", Text(10000, 1)}, {"b", Random(3000, 2)}}, kMethodLh5,
                                       TEntryLock::Locked, 7, &written);
    // The length is given explicitly, and the hex escape ends at 1a because L is not a hex digit.
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 8), std::string("SPIS\x1aLH5", 8));
    EXPECT_EQ(ReadLE32(&archive[8]), 13000);  // total expanded size
    EXPECT_EQ(archive[12], 1);
    EXPECT_EQ(ReadLE32(&archive[17]), 2);  // a key above 0
    // Stops the test here on a wrong count, since the lines below index both elements.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].MethodNumber, kMethodLh5);
    EXPECT_LT(written[0].CompressedSize, 10000);
    // Noise does not get smaller: stored instead.
    EXPECT_EQ(written[1].MethodNumber, kMethodStored);
    EXPECT_EQ(written[1].CompressedSize, 3000);
}

TEST(ArchiveWriter, RefusesWhatTheFormatCannotHold) {
    TMemoryStream out;
    EXPECT_THROW(TModArchiveWriter(out, "XYZ"), ECannotPack);
    // One valid writer serves all the calls below, each with a single unacceptable argument, so a
    // refusal can only come from that argument.
    TModArchiveWriter writer(out, "LH5");
    const Bytes plain = Text(10, 1);
    EXPECT_THROW(writer.Add("x", plain, kMethodCustom), ECannotPack);
    EXPECT_THROW(writer.Add("x", plain, 5), ECannotPack);
    EXPECT_THROW(writer.Add("x", plain, kMethodLh5, TEntryLock::Locked), ECannotPack);  // Key 0
    // A name of 32768 characters is one longer than a signed 16-bit length can express.
    EXPECT_THROW(writer.Add(std::string(32768, 'n'), plain, kMethodLh5), ECannotPack);
}

TEST(MethodTable, IdsNamesAndNumbersAgree) {
    // Iterates by reference because the lookups are compared by address; a copy would never match.
    // This also requires numbers, ids and names to be unique in the table.
    for (const TMethod& method : Methods()) {
        EXPECT_EQ(MethodByNumber(method.Number), &method);
        EXPECT_EQ(MethodById(method.Id), &method);
        EXPECT_EQ(MethodByName(method.Name), &method);
    }
    EXPECT_EQ(MethodByName("LH5"), MethodByNumber(kMethodLh5));
    // Ids are matched with case, and an unknown id gives null rather than an exception.
    EXPECT_EQ(MethodById("lh5"), nullptr);
    EXPECT_EQ(MethodByNumber(5), nullptr);
}

}  // namespace
}  // namespace gta3
