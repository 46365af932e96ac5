// The coder frame: buffered input and output, sums, key bytes, progress.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "CoderContext.h"
#include "ModArchive.h"
#include "Stream.h"

namespace gta3 {
namespace {

// Records the size of every write it takes.
class RecordingStream final : public TStream {
public:
    // Nothing is read from a recorder; returning 0 gives a reader the end-of-data answer.
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        // Each call is logged as one entry, even a zero-byte one, so a test can tell how output
        // was split and not only what it contained.
        writes.push_back(count);
        const auto* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + count);
        return count;
    }
    // The requested offset is ignored and the end of the collected data is reported, because
    // writes only ever append.
    int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(data.size()); }
    std::vector<int64_t> writes;
    std::vector<uint8_t> data;
};

// A source whose reads fail like a broken disk.
class FailingSource final : public TStream {
public:
    // Throwing on every call also lets a test prove that no read took place: the run finishes
    // without an exception.
    int64_t Read(void*, int64_t) override { throw EReadError("Stream read error"); }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

// A memory source of `size` bytes, positioned at its start.
std::unique_ptr<TMemoryStream> SourceOf(size_t size) {
    auto source = std::make_unique<TMemoryStream>();
    std::vector<uint8_t> bytes(size);
    // The cast keeps the value modulo 256, so index 37 gives 259 - 256 = 3. Since 7 is odd, the
    // pattern repeats only after 256 bytes, and neighbouring bytes always differ.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    source->WriteBuffer(bytes.data(), static_cast<int64_t>(size));
    // Writing leaves the position at the end, so without this rewind the coder would find nothing
    // to read.
    source->SetPosition(0);
    return source;
}

// `writes` lists the expected length of each write in order; the lengths add up to `size`.
struct BlockCase {
    int32_t size;
    std::vector<int64_t> writes;
};

class OutputBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(OutputBlocks, ReachTheDestinationInWhole8192ByteBlocks) {
    const BlockCase& c = GetParam();
    TModArchive archive;
    TCoderContext coder;
    auto sourceOwner = SourceOf(static_cast<size_t>(c.size));
    TMemoryStream& source = *sourceOwner;
    RecordingStream dest;
    // Method 0 copies the bytes unchanged. The last two arguments are the expanded size and the
    // stored size, which are equal for a plain copy.
    coder.RunCoder(archive, dest, source, false, 0, c.size, c.size);
    EXPECT_EQ(dest.writes, c.writes);
    EXPECT_EQ(source.Position(), c.size);
}

// The sizes sit around the block edge: 8192 must not be followed by an empty write, 8193 leaves a
// 1-byte remainder, and 20000 is 2 * 8192 + 3616.
INSTANTIATE_TEST_SUITE_P(Sizes, OutputBlocks,
                         ::testing::Values(BlockCase{0, {}}, BlockCase{1, {1}}, BlockCase{8192, {8192}},
                                           BlockCase{8193, {8192, 1}},
                                           BlockCase{20000, {8192, 8192, 3616}}),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                             return "Bytes" + std::to_string(info.param.size);
                         });

TEST(CoderInput, NeverReadsPastTheStoredBytes) {
    TModArchive archive;
    TCoderContext coder;
    auto sourceOwner = SourceOf(100);
    TMemoryStream& source = *sourceOwner;
    RecordingStream dest;
    // The expanded size is 0 here, yet 40 bytes must come out: the stored size alone limits a
    // method 0 copy. The result is the plain sum of the output bytes, compared as unsigned.
    const int32_t sum = coder.RunCoder(archive, dest, source, false, 0, 0, 40);
    EXPECT_EQ(source.Position(), 40);
    EXPECT_EQ(dest.data.size(), 40u);
    EXPECT_EQ(static_cast<uint32_t>(sum), std::accumulate(dest.data.begin(), dest.data.end(), 0u));
}

TEST(CoderInput, StoredSizeBeyondTheFileGivesWhatIsThere) {
    TModArchive archive;
    TCoderContext coder;
    auto sourceOwner = SourceOf(10);
    TMemoryStream& source = *sourceOwner;
    RecordingStream dest;
    coder.RunCoder(archive, dest, source, false, 0, 0, 5000);
    EXPECT_EQ(dest.data.size(), 10u);
}

TEST(CoderInput, ZeroStoredBytesReadsNothing) {
    TModArchive archive;
    TCoderContext coder;
    FailingSource source;  // any read would throw
    RecordingStream dest;
    EXPECT_EQ(coder.RunCoder(archive, dest, source, false, 1, 0, 0), 0);
    EXPECT_TRUE(dest.writes.empty());
}

TEST(CoderInput, AFailedReadRaises) {
    TModArchive archive;
    TCoderContext coder;
    FailingSource source;
    RecordingStream dest;
    EXPECT_THROW(coder.RunCoder(archive, dest, source, false, 0, 10, 10), EReadError);
}

TEST(CoderMethods, UnknownMethodNumbersRunNothing) {
    for (int method : {3, 5, 255}) {
        TModArchive archive;
        TCoderContext coder;
        auto sourceOwner = SourceOf(100);
    TMemoryStream& source = *sourceOwner;
        RecordingStream dest;
        // An unknown method is no error: the call returns 0 with the source unmoved and nothing
        // written.
        EXPECT_EQ(coder.RunCoder(archive, dest, source, false, static_cast<uint8_t>(method), 100, 100), 0);
        EXPECT_EQ(source.Position(), 0);
        EXPECT_TRUE(dest.writes.empty());
    }
}

TEST(CoderProgress, ReportsZeroEachChunkAndHundred) {
    TModArchive archive;
    std::vector<int32_t> reports;
    archive.OnShowProgress = [&](int32_t& percent) { reports.push_back(percent); };
    TCoderContext coder;
    auto sourceOwner = SourceOf(20000);
    TMemoryStream& source = *sourceOwner;
    RecordingStream dest;
    coder.RunCoder(archive, dest, source, false, 0, 20000, 20000);
    // Percentages are cut, not rounded: 8192 of 20000 is 40.96, reported as 40, and 16384 is
    // 81.92, reported as 81. The last chunk reaches 100, and the end of the run reports 100 once
    // more.
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 40, 81, 100, 100}));
}

TEST(CoderProgress, CancelAtTheFirstReportDoesNothing) {
    TModArchive archive;
    int calls = 0;
    archive.OnShowProgress = [&](int32_t& percent) {
        ++calls;
        // The handler gets the percentage by reference, and setting it to -1 asks the coder to
        // stop. No closing report follows, so the count stays at 1.
        percent = -1;
    };
    TCoderContext coder;
    auto sourceOwner = SourceOf(100);
    TMemoryStream& source = *sourceOwner;
    RecordingStream dest;
    EXPECT_EQ(coder.RunCoder(archive, dest, source, false, 0, 100, 100), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source.Position(), 0);
    EXPECT_TRUE(dest.writes.empty());
}

TEST(CoderProgress, CancelOnARefillEndsTheStoredCopy) {
    TModArchive archive;
    archive.OnShowProgress = [&](int32_t& percent) {
        // Sparing 0 and 100 lets the run start, so the cancel falls on the report of 40 after the
        // first refill. By then 8192 bytes have been read, but none written.
        if (percent != 0 && percent != 100) percent = -1;
    };
    TCoderContext coder;
    auto sourceOwner = SourceOf(20000);
    TMemoryStream& source = *sourceOwner;
    RecordingStream dest;
    EXPECT_EQ(coder.RunCoder(archive, dest, source, false, 0, 20000, 20000), 0);
    EXPECT_EQ(source.Position(), 8192);
    EXPECT_TRUE(dest.writes.empty());
}

TEST(CoderPercent, RulesBelowAndAbove100000) {
    EXPECT_EQ(TCoderContext::ProgressPercent(8192, 50000), 16);
    // Multiplying first would give 100000 / 100001, cut to 0. The expected 1 comes from dividing
    // the total by 100 first: 1000 / 1000. This also keeps the largest 32-bit size from
    // overflowing.
    EXPECT_EQ(TCoderContext::ProgressPercent(1000, 100001), 1);
    EXPECT_EQ(TCoderContext::ProgressPercent(100001, 100001), 100);
    EXPECT_EQ(TCoderContext::ProgressPercent(2147483647, 2147483647), 100);
}

TEST(CoderKey, OnlyEncipheredEntriesWithAKeyAreCombined) {
    TModArchive archive;
    archive.Key = static_cast<int32_t>(0xFF00FF00);
    TCoderContext coder;
    TMemoryStream source;
    const uint8_t zeros[6] = {};
    source.WriteBuffer(zeros, 6);
    // One coder serves both runs, so the second must start again at the first key byte, whatever
    // the first run left behind.
    for (bool keyOnInput : {false, true}) {
        source.SetPosition(0);
        RecordingStream dest;
        coder.RunCoder(archive, dest, source, keyOnInput, 0, 6, 6);
        // With zero input the output shows the key bytes themselves, lowest first: 00, FF, 00, FF,
        // then again from the start for bytes five and six.
        EXPECT_EQ(dest.data, keyOnInput ? (std::vector<uint8_t>{0, 0xFF, 0, 0xFF, 0, 0xFF})
                                        : std::vector<uint8_t>(6, 0));
    }
}

}  // namespace
}  // namespace gta3
