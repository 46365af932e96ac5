// The journal's bytes, entry kind by entry kind, against a builder written
// apart from the writer (the one the reader's tests plant journals with):
// the format cannot drift with the writer and the reader changing together.
// And a run's journal rules (each byte journaled once, later writes as
// RangeUpdate entries) seen in the bytes they leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Journal.h"
#include "JournalBuilder.h"
#include "RunJournal.h"
#include "Sha256Digest.h"
#include "TempDir.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::JournalBuilder;

const std::string kMod = "mods\\roads.GTA3_Mod";
const std::string kImg = "models\\gta3.img";

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }
TSha256Digest HashOf(const Bytes& bytes) { return Sha256(bytes.data(), bytes.size()); }

struct LayoutCase {
    const char* kind;
    std::function<void(TJournalWriter&)> write;
    std::function<void(JournalBuilder&)> build;
};

class JournalLayout : public ::testing::TestWithParam<LayoutCase> {};

// The Start entry made by Create, then the entry of the case.
TEST_P(JournalLayout, WriterBytesAreTheBuildersBytes) {
    test::TempDir dir;
    const Bytes modHash = Filled(32, 0xA5);
    TSha256Digest digest{};
    std::copy(modHash.begin(), modHash.end(), digest.begin());
    std::string name;
    {
        const std::unique_ptr<TJournalWriter> writer =
            TJournalWriter::Create(DiskFileSystem(), dir.Path().string(), kMod, 1765000000, digest);
        GetParam().write(*writer);
        writer->Flush();
        name = writer->FileName();
    }
    JournalBuilder expected(3);
    expected.Start(kMod, 1765000000, modHash);
    GetParam().build(expected);
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / kJournalFolder / name), expected.Data());
}

Bytes TimeOnly(int64_t time) {
    Bytes payload;
    JournalBuilder::Put64(payload, time);
    return payload;
}

INSTANTIATE_TEST_SUITE_P(
    EveryEntryKind, JournalLayout,
    ::testing::Values(
        LayoutCase{"StartOnly", [](TJournalWriter&) {}, [](JournalBuilder&) {}},
        LayoutCase{"Batch", [](TJournalWriter& w) { w.AddBatch(7); }, [](JournalBuilder& b) { b.Batch(7); }},
        LayoutCase{"Range",
                   [](TJournalWriter& w) {
                       const Bytes old = {1, 2, 3, 4, 5};
                       w.AddRange(kImg, 2048, 1 << 20, old.data(), HashOf(Filled(5, 9)), 5);
                   },
                   [](JournalBuilder& b) { b.Range(kImg, 2048, 1 << 20, {1, 2, 3, 4, 5}, Filled(5, 9)); }},
        LayoutCase{"RangeUpdate", [](TJournalWriter& w) { w.AddRangeUpdate(3, HashOf(Filled(40, 7))); },
                   [](JournalBuilder& b) { b.RangeUpdate(3, Filled(40, 7)); }},
        LayoutCase{"CacheFile",
                   [](TJournalWriter& w) { w.AddCacheFile({"models\\txd.img", "run-000001.cache-1", 123456}); },
                   [](JournalBuilder& b) { b.CacheFile("models\\txd.img", "run-000001.cache-1", 123456); }},
        LayoutCase{"End", [](TJournalWriter& w) { w.AddEnd(2, 41, 1); }, [](JournalBuilder& b) { b.End(41, 1); }},
        LayoutCase{"UndoBegun", [](TJournalWriter& w) { w.AddUndoBegun(3, {2, 0, 1}); },
                   [](JournalBuilder& b) { b.UndoBegun({2, 0, 1}); }},
        LayoutCase{"Undone", [](TJournalWriter& w) { w.AddUndone(1765000099); },
                   [](JournalBuilder& b) { b.Entry(6, TimeOnly(1765000099)); }},
        LayoutCase{"OldBytes",
                   [](TJournalWriter& w) {
                       const Bytes bytes = {9, 8, 7};
                       w.AddOldBytes(4, kImg, 4096, bytes.data(), 3);
                   },
                   [](JournalBuilder& b) { b.OldBytes(4, kImg, 4096, {9, 8, 7}); }},
        // Old bytes past the writer's 256 KB of write-ahead go out from the
        // caller's memory, in order with what was pending.
        LayoutCase{"LargeRangeAfterOthers",
                   [](TJournalWriter& w) {
                       const Bytes old = Filled(300 << 10, 0x3C);
                       w.AddBatch(0);
                       w.AddRange(kImg, 0, 1 << 20, old.data(), HashOf(Filled(300 << 10, 1)), 300 << 10);
                       w.AddRangeUpdate(0, HashOf(Filled(300 << 10, 2)));
                   },
                   [](JournalBuilder& b) {
                       b.Batch(0).Range(kImg, 0, 1 << 20, Filled(300 << 10, 0x3C), Filled(300 << 10, 1));
                       b.RangeUpdate(0, Filled(300 << 10, 2));
                   }}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.kind); });

// The header alone, as it stands in every journal this version writes.
TEST(JournalLayoutHeader, MagicVersionAndCrc) {
    test::TempDir dir;
    std::string name;
    {
        const auto writer = TJournalWriter::Create(DiskFileSystem(), dir.Path().string(), kMod, 1, TSha256Digest{});
        name = writer->FileName();
    }
    const Bytes bytes = test::ReadFileBytes(dir.Path() / kJournalFolder / name);
    ASSERT_GE(bytes.size(), 16u);
    // "G3UNDO\r\n", version 3, CRC-32 of those 12 bytes.
    const Bytes header = {'G', '3', 'U', 'N', 'D', 'O', '\r', '\n', 3, 0, 0, 0, 0x82, 0x4D, 0xC4, 0x3C};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), header);
}

// A run's journal over two batches: the second batch writes over half the
// first one's range and a little beyond. Only the new piece gets a Range
// entry (its old bytes the file's original ones); the first range gets a
// RangeUpdate with its bytes as the second batch leaves them.
TEST(RunJournalRules, EachByteJournaledOnceLaterWritesAsUpdates) {
    test::TempDir dir;
    TMemoryStream file;
    file.Data() = Filled(64, 0x11);  // the game file as the run found it
    std::string name;
    {
        TRunJournal journal(DiskFileSystem(), dir.Path().string());
        journal.Begin(kMod, TSha256Digest{});
        name = JournalNames(DiskFileSystem(), dir.Path().string()).at(0);

        // Batch 0 writes 0x22 over [8, 24).
        const Bytes first = Filled(16, 0x22);
        const Bytes firstOld(file.Data().begin() + 8, file.Data().begin() + 24);
        TMemoryStream planned0;
        planned0.Data() = file.Data();
        std::fill(planned0.Data().begin() + 8, planned0.Data().begin() + 24, 0x22);
        journal.JournalBatch({{kImg, 64, 8, 16, firstOld.data(), first.data(), nullptr, &planned0}});
        file.Data() = planned0.Data();

        // Batch 1 writes 0x33 over [16, 32): [16, 24) was journaled, [24, 32) is new.
        const Bytes second = Filled(16, 0x33);
        const Bytes secondOld(file.Data().begin() + 16, file.Data().begin() + 32);
        TMemoryStream planned1;
        planned1.Data() = file.Data();
        std::fill(planned1.Data().begin() + 16, planned1.Data().begin() + 32, 0x33);
        journal.JournalBatch({{kImg, 64, 16, 16, secondOld.data(), second.data(), nullptr, &planned1}});
        journal.End(2, 0);
    }
    Bytes firstAfter = Filled(16, 0x33);
    std::fill(firstAfter.begin(), firstAfter.begin() + 8, 0x22);
    const Bytes built = JournalBuilder(3)
                            .Start(kMod, 0)
                            .Batch(0)
                            .Range(kImg, 8, 64, Filled(16, 0x11), Filled(16, 0x22))
                            .Batch(1)
                            .Range(kImg, 24, 64, Filled(8, 0x11), Filled(8, 0x33))
                            .RangeUpdate(0, firstAfter)
                            .End(2, 0)
                            .Data();
    // The times differ (the journal stamps its own): compare the entries
    // after the Start entry, and the End entry's fields after its time.
    const Bytes written = test::ReadFileBytes(dir.Path() / kJournalFolder / name);
    const size_t start = 16 + 8 + (8 + 4 + kMod.size() + 32) + 4;
    const size_t endEntry = 8 + 8 + 4 + 4 + 4;
    ASSERT_EQ(written.size(), built.size());
    EXPECT_EQ(Bytes(written.begin() + static_cast<long>(start), written.end() - static_cast<long>(endEntry)),
              Bytes(built.begin() + static_cast<long>(start), built.end() - static_cast<long>(endEntry)));
    const TJournalRun run = ReadJournal(DiskFileSystem(), (dir.Path() / kJournalFolder / name).string());
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.TexturesWritten, 2);
    ASSERT_EQ(run.Ranges.size(), 2u);
    EXPECT_EQ(run.Ranges[0].NewHash, HashOf(firstAfter));
    EXPECT_EQ(run.Ranges[0].Batch, 1);
}

// Once a step failed, the journal takes nothing more and ends where it
// failed: no End entry, so the run reads back as interrupted.
TEST(RunJournalRules, NothingAfterAFailedStep) {
    test::TempDir dir;
    TRunJournal journal(DiskFileSystem(), dir.Path().string());
    journal.Begin(kMod, TSha256Digest{});
    const std::string name = JournalNames(DiskFileSystem(), dir.Path().string()).at(0);
    const std::string path = (dir.Path() / kJournalFolder / name).string();
    const Bytes bytes = Filled(4, 1);
    TMemoryStream shortFile;  // the batch's view cannot give the range's bytes back
    EXPECT_THROW(journal.JournalBatch({{kImg, 64, 0, 4, bytes.data(), bytes.data(), nullptr, &shortFile},
                                       {kImg, 64, 2, 4, bytes.data(), bytes.data(), nullptr, &shortFile}}),
                 EReadError);
    EXPECT_TRUE(journal.Failed());
    EXPECT_THROW(journal.JournalBatch({}), EWriteError);
    journal.End(0, 0);
    const TJournalRun run = ReadJournal(DiskFileSystem(), path);
    EXPECT_TRUE(run.Started);
    EXPECT_FALSE(run.Ended);
    EXPECT_TRUE(run.Ranges.empty());
}

}  // namespace
}  // namespace gta3
