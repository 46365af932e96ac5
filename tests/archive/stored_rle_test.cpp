// Methods 0 and 1 through a whole archive.
#include <gtest/gtest.h>

#include "ArchiveTestUtil.h"

namespace gta3 {
namespace {

using test::Bytes;

struct RleCase {
    // Becomes the suffix of the test's name, so gtest needs it unique within the suite and free of
    // spaces and punctuation.
    const char* label;
    Bytes stored;
    Bytes expected;
};

class RleTokens : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleTokens, ExpandAsTheFormatSays) {
    const RleCase& c = GetParam();
    test::ArchiveEntry entry;
    entry.name = "x";
    // The coded bytes are written by hand, so the cases do not rest on an encoder agreeing with
    // the decoder.
    entry.stored = c.stored;
    entry.method = 1;
    entry.plain = c.expected;
    entry.expandedSize = static_cast<int32_t>(c.expected.size());
    test::ArchiveWriter writer;
    writer.AddRaw(entry);
    EXPECT_EQ(test::ExpandFromArchive(writer, "x"), c.expected);
}

Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }
Bytes Cat(Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; }

// After 0x94, a count n stands for n copies including the byte already written, so n - 1 are
// added: 41 94 05 gives five 0x41, while 94 05 with nothing before it gives four zeros. Count 0 is
// a literal 0x94. After a run the byte repeated is the marker, hence two 0x94 from the closing 94
// 03.
INSTANTIATE_TEST_SUITE_P(
    Rle, RleTokens,
    ::testing::Values(
        RleCase{"empty", {}, {}},
        RleCase{"run", {0x41, 0x94, 0x05}, Repeat(0x41, 5)},
        RleCase{"marker", {0x94, 0x00}, {0x94}},
        RleCase{"twoMarkers", {0x94, 0x00, 0x94, 0x00}, {0x94, 0x94}},
        RleCase{"runAtStartRepeatsZero", {0x94, 0x05}, Repeat(0x00, 4)},
        RleCase{"countOne", {0x41, 0x94, 0x01}, {0x41}},
        RleCase{"countTwo", {0x41, 0x94, 0x02}, {0x41, 0x41}},
        RleCase{"runAfterRunRepeatsMarker", {0x41, 0x94, 0x05, 0x94, 0x03}, Cat(Repeat(0x41, 5), Repeat(0x94, 2))},
        RleCase{"trailingMarker", {0x41, 0x94}, {0x41, 0x94}},
        RleCase{"longRun", {0x41, 0x94, 0xFF, 0x41}, Repeat(0x41, 256)},
        RleCase{"longRunPlusTwo", {0x41, 0x94, 0xFF, 0x41, 0x41}, Repeat(0x41, 257)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(StoredEntry, GivesItsStoredBytesWhateverItsExpandedSize) {
    test::ArchiveEntry entry;
    entry.name = "x";
    entry.stored = {1, 2, 3, 4, 5};
    entry.plain = entry.stored;
    // Contradicts the five stored bytes on purpose: all five must still come out.
    entry.expandedSize = 2;
    test::ArchiveWriter writer;
    writer.totalExpandedSize = 100;
    writer.AddRaw(entry);
    EXPECT_EQ(test::ExpandFromArchive(writer, "x"), entry.stored);
}

TEST(RleEncoder, RoundTripsAwkwardData) {
    Bytes data;
    // Cycles of seven 0x94 and fourteen bytes of i / 300, so literal markers meet ordinary runs.
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>((i / 7) % 3 == 0 ? 0x94 : (i / 300)));
    // Longer than a one-byte count can express, so the run needs several codes.
    data.insert(data.end(), 600, 0x41);
    data.insert(data.end(), 2, 0x42);
    test::ArchiveWriter writer;
    writer.Add("x", data, 1);
    EXPECT_EQ(test::ExpandFromArchive(writer, "x"), data);
}

}  // namespace
}  // namespace gta3
