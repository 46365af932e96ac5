// Runs taken back out of order from journals built byte by byte, of every
// version: those written before OldBytes entries existed (1 and 2) take
// them and still undo as before; and the byte pieces that rule rests on.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "BytePieces.h"
#include "Conflicts.h"
#include "History.h"
#include "JournalBuilder.h"
#include "LocalTime.h"
#include "RunDetails.h"
#include "TempDir.h"
#include "Undo.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::JournalBuilder;

// Bytes of `value` from `from` to `to` over a 100-byte file of `base`.
Bytes Painted(std::initializer_list<std::tuple<int, int, uint8_t>> pieces, uint8_t base = 1) {
    Bytes bytes(100, base);
    for (const auto& [from, to, value] : pieces) std::fill(bytes.begin() + from, bytes.begin() + to, value);
    return bytes;
}

// fonts.txd, 100 bytes of 1. Run 1 wrote 2 over [10, 40); run 2 then wrote
// 3 over [30, 60), partly over run 1's bytes; each journal of the version
// given.
class OutOfOrder : public ::testing::TestWithParam<std::tuple<uint32_t, uint32_t>> {
protected:
    void SetUp() override {
        const auto [first, second] = GetParam();
        JournalBuilder one(first);
        one.Start("one.GTA3_Mod").Range("fonts.txd", 10, 100, Bytes(30, 1), Bytes(30, 2)).End();
        JournalBuilder two(second);
        Bytes old(30, 1);
        std::fill(old.begin(), old.begin() + 10, 2);
        two.Start("two.GTA3_Mod").Range("fonts.txd", 30, 100, old, Bytes(30, 3)).End();
        fs::create_directories(Game() / kJournalFolder);
        test::WriteFileBytes(Game() / kJournalFolder / "run-000001.journal", one.Data());
        test::WriteFileBytes(Game() / kJournalFolder / "run-000002.journal", two.Data());
        Write(Painted({{10, 30, 2}, {30, 60, 3}}));
    }
    fs::path Game() const { return dir.Path() / "game"; }
    Bytes Fonts() const { return test::ReadFileBytes(Game() / "fonts.txd"); }
    void Write(const Bytes& bytes) const { test::WriteFileBytes(Game() / "fonts.txd", bytes); }
    TUndo Undo() const { return TUndo(DiskFileSystem(), Game().string()); }
    std::vector<TJournalRun> Runs() const { return ReadJournals(DiskFileSystem(), Game().string()); }

    test::TempDir dir;
};

TEST_P(OutOfOrder, TheFirstRunTakenBackLeavesTheSecondsBytesAndItsJournalTheTrueOldBytes) {
    const TUndoOutcome outcome = Undo().UndoRunNumbered(1, false);
    EXPECT_TRUE(outcome.Complete()) << ::testing::PrintToString(outcome.Lines);
    EXPECT_EQ(outcome.KeptBy, (std::map<int, int>{{2, 1}}));
    EXPECT_EQ(Fonts(), Painted({{30, 60, 3}}));
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].Version, std::get<1>(GetParam()));  // appended to, never rewritten
    ASSERT_EQ(runs[1].OldBytes.size(), 1u);
    EXPECT_EQ(runs[1].OldBytes[0].Position, 30);
    EXPECT_EQ(runs[1].OldBytes[0].Count, 10);
    EXPECT_EQ(runs[1].OldBytes[0].FromRun, 1);
    // history --run: run 1's range is taken back; run 2's holds its bytes.
    const auto lines = RunDetailLines(DiskFileSystem(), Game().string(), 2);
    ASSERT_TRUE(lines && lines->size() == 2u);
    EXPECT_NE((*lines)[1].find("fonts.txd  at 30  30 bytes  holds run 2's bytes"), std::string::npos) << (*lines)[1];

    EXPECT_TRUE(Undo().UndoRuns(false, false).Complete());
    EXPECT_EQ(Fonts(), Painted({}));
}

TEST_P(OutOfOrder, NewestFirstUndoesAsBefore) {
    const auto lines = RunDetailLines(DiskFileSystem(), Game().string(), 1);
    ASSERT_TRUE(lines && lines->size() == 2u);
    EXPECT_NE((*lines)[1].find("fonts.txd  at 10  30 bytes  partly overwritten by run 2"), std::string::npos)
        << (*lines)[1];
    EXPECT_TRUE(Undo().UndoRuns(false, false).Complete());
    EXPECT_EQ(Fonts(), Painted({{10, 40, 2}}));
    EXPECT_TRUE(Undo().UndoRuns(false, false).Complete());
    EXPECT_EQ(Fonts(), Painted({}));
}

// A range of run 1 something else changed where no later run wrote: left
// alone (and nothing handed over), unless forced.
TEST_P(OutOfOrder, ChangedBytesStopTheRunUnlessForced) {
    Write(Painted({{10, 20, 2}, {20, 21, 9}, {21, 30, 2}, {30, 60, 3}}));
    const TUndoOutcome refused = Undo().UndoRunNumbered(1, false);
    EXPECT_EQ(refused.RangesChanged, 1);
    EXPECT_TRUE(Runs()[1].OldBytes.empty());
    EXPECT_NE(HistoryLine(Runs()[0]).find("partly undone"), std::string::npos);
    EXPECT_TRUE(Undo().UndoRunNumbered(1, true).Complete());
    EXPECT_EQ(Fonts(), Painted({{30, 60, 3}}));
    EXPECT_TRUE(Undo().UndoRuns(true, false).Complete());
    EXPECT_EQ(Fonts(), Painted({}));
}

TEST_P(OutOfOrder, HistorySaysWhatTheJournalKeepsOfTheMod) {
    const std::string line = HistoryLine(Runs()[1]);
    EXPECT_NE(line.find("two.GTA3_Mod  sha256 " + std::string(std::get<1>(GetParam()) >= 3 ? "unknown" : "not kept")),
              std::string::npos)
        << line;
}

INSTANTIATE_TEST_SUITE_P(Versions, OutOfOrder,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u), ::testing::Values(1u, 2u, 3u)),
                         [](const auto& info) {
                             // Built piece by piece: g++ 12 misreads a chain of + here (-Wrestrict).
                             std::string name(1, 'v');
                             name += std::to_string(std::get<0>(info.param));
                             name += "_v";
                             name += std::to_string(std::get<1>(info.param));
                             return name;
                         });

// A later run damaged: it may have written over the run, so undo --run stops
// unless told to skip it; a run not there, and one that wrote nothing, are
// refused.
TEST(OutOfOrderRefusals, DamagedLaterRunMissingAndEmptyRuns) {
    test::TempDir dir;
    const fs::path game = dir.Path() / "game";
    dir.Write("game/fonts.txd", Bytes(100, 1));
    JournalBuilder one(3);
    one.Start().Range("fonts.txd", 10, 100, Bytes(30, 0), Bytes(30, 1)).End();
    JournalBuilder damaged(3);
    damaged.Start().Range("../outside.txt", 0, 10, Bytes(4, 0), Bytes(4, 1));
    JournalBuilder empty(3);
    dir.Write("game/gta3patch-undo/run-000001.journal", one.Data());
    dir.Write("game/gta3patch-undo/run-000002.journal", damaged.Data());
    dir.Write("game/gta3patch-undo/run-000003.journal", Bytes(empty.Data().begin(), empty.Data().begin() + 10));
    TUndo undo(DiskFileSystem(), game.string());

    const TUndoOutcome stopped = undo.UndoRunNumbered(1, false);
    EXPECT_EQ(stopped.RunsDamaged, 1);
    EXPECT_EQ(dir.Read("game/fonts.txd"), Bytes(100, 1));
    EXPECT_TRUE(undo.UndoRunNumbered(4, false).Refused);
    EXPECT_TRUE(undo.UndoRunNumbered(3, false).Refused);
    EXPECT_EQ(undo.UndoRunNumbered(2, false).RunsDamaged, 1);

    const TUndoOutcome skipped = undo.UndoRunNumbered(1, false, true);
    EXPECT_TRUE(skipped.Complete()) << ::testing::PrintToString(skipped.Lines);
    EXPECT_EQ(skipped.RunsSkipped, 1);
    Bytes back(100, 1);
    std::fill(back.begin() + 10, back.begin() + 40, 0);
    EXPECT_EQ(dir.Read("game/fonts.txd"), back);

    // forget: the damaged run only.
    EXPECT_FALSE(ForgetRun(DiskFileSystem(), game.string(), 1).Forgotten);  // taken back
    EXPECT_FALSE(ForgetRun(DiskFileSystem(), game.string(), 3).Forgotten);  // wrote nothing
    EXPECT_TRUE(ForgetRun(DiskFileSystem(), game.string(), 2).Forgotten);
    EXPECT_FALSE(fs::exists(game / kJournalFolder / "run-000002.journal"));
}

TEST(OutOfOrderRefusals, ForgetDropsAStaleRunOnly) {
    test::TempDir dir;
    const fs::path game = dir.Path() / "game";
    dir.Write("game/fonts.txd", Bytes(100, 1));
    JournalBuilder one(3);
    one.Start().Range("fonts.txd", 10, 100, Bytes(30, 0), Bytes(30, 1)).End();
    dir.Write("game/gta3patch-undo/run-000001.journal", one.Data());
    const TForgetOutcome applied = ForgetRun(DiskFileSystem(), game.string(), 1);
    EXPECT_FALSE(applied.Forgotten);
    EXPECT_NE(applied.Line.find("still applied"), std::string::npos) << applied.Line;
    dir.Write("game/fonts.txd", Bytes(120, 1));  // reinstalled
    const TForgetOutcome stale = ForgetRun(DiskFileSystem(), game.string(), 1);
    EXPECT_TRUE(stale.Forgotten) << stale.Line;
    EXPECT_NE(stale.Line.find("stale: fonts.txd has another length"), std::string::npos) << stale.Line;
    EXPECT_FALSE(ForgetRun(DiskFileSystem(), game.string(), 1).Forgotten);  // not there any more
}

// Who first wrote each byte, among runs added oldest first.
TEST(ByteOwners, AByteBelongsToTheFirstRunAddedThatWroteIt) {
    TByteOwners owners;
    owners.Add("a", 10, 10, 0);  // [10, 20)
    owners.Add("a", 15, 20, 1);  // [15, 35): [20, 35) is its
    owners.Add("a", 0, 12, 2);   // [0, 12): [0, 10) is its
    owners.Add("b", 0, 5, 3);
    using P = TByteOwners::TPiece;
    const std::vector<P> pieces = owners.Split("a", 5, 40);
    const std::vector<std::tuple<int64_t, int64_t, int>> want = {{5, 5, 2}, {10, 10, 0}, {20, 15, 1}, {35, 10, -1}};
    ASSERT_EQ(pieces.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(std::make_tuple(pieces[i].Position, pieces[i].Count, pieces[i].Owner), want[i]) << i;
    EXPECT_EQ(owners.Split("c", 0, 4).size(), 1u);
}

}  // namespace
}  // namespace gta3

namespace gta3 {
namespace {

// Runs 1 and 2 still applied over parts of gta3.img (and run 1 of
// fonts.txd), run 3 taken back, run 4 damaged: what planned writes would
// overwrite, per run that holds the bytes now.
TEST(Conflicts, CountTheTexturesOverBytesEachEarlierRunHolds) {
    test::TempDir dir;
    const fs::path game = dir.Path() / "game";
    JournalBuilder one(3), two(2), three(3), four(3);
    one.Start("mods/One.GTA3_Mod", 1000).Range("models/gta3.img", 0, 1000, Bytes(100, 0), Bytes(100, 1));
    one.Range("fonts.txd", 0, 100, Bytes(10, 0), Bytes(10, 1)).End();
    two.Start("Two.GTA3_Mod", 2000).Range("models/gta3.img", 50, 1000, Bytes(100, 0), Bytes(100, 1)).End();
    three.Start("Three.GTA3_Mod", 3000).Range("models/gta3.img", 0, 1000, Bytes(200, 0), Bytes(200, 1)).End();
    three.UndoBegun({0}).Entry(6, Bytes(8, 0));
    four.Start().Range("../x", 0, 1000, Bytes(200, 0), Bytes(200, 1));
    dir.Write("game/gta3patch-undo/run-000001.journal", one.Data());
    dir.Write("game/gta3patch-undo/run-000002.journal", two.Data());
    dir.Write("game/gta3patch-undo/run-000003.journal", three.Data());
    dir.Write("game/gta3patch-undo/run-000004.journal", four.Data());
    const std::vector<TPlannedTextureWrite> writes = {
        {"models/gta3.img", 60, 10, "a.txd/a"},    // run 2's bytes
        {"models/gta3.img", 10, 10, "b.txd/b"},    // run 1's
        {"models/gta3.img", 40, 20, "c.txd/c"},    // both
        {"fonts.txd", 0, 5, "fonts.txd/f"},        // run 1's
        {"fonts.txd", 2, 5, "fonts.txd/f"},        // the same texture again: counted once
        {"models/gta3.img", 300, 10, "e.txd/e"},   // nobody's
        {"models/gta3.img", 140, 20, "g.txd/g"},   // run 2's (run 3 is taken back)
    };
    const std::vector<TRunConflict> dry = FindConflicts(DiskFileSystem(), game.string(), std::nullopt, writes);
    ASSERT_EQ(dry.size(), 2u);
    EXPECT_EQ(dry[0].Run, 1);
    EXPECT_EQ(dry[0].Textures, 3);
    EXPECT_EQ(dry[0].TextureNames, (std::vector<std::string>{"b.txd/b", "c.txd/c", "fonts.txd/f"}));
    EXPECT_EQ(dry[1].Run, 2);
    EXPECT_EQ(dry[1].Textures, 3);
    EXPECT_EQ(ConflictLine(dry[0]), "overwrites 3 textures of run 1 (One.GTA3_Mod, " + LocalMinuteText(1000) + ")");

    // As run 2 itself: only run 1 is earlier, and holds all it wrote.
    const std::vector<TRunConflict> own = FindConflicts(DiskFileSystem(), game.string(), 2, writes);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].Textures, 4);
    TRunConflict single = own[0];
    single.Textures = 1;
    EXPECT_EQ(ConflictLine(single), "overwrites 1 texture of run 1 (One.GTA3_Mod, " + LocalMinuteText(1000) + ")");
    EXPECT_TRUE(FindConflicts(DiskFileSystem(), game.string(), 1, writes).empty());
}

}  // namespace
}  // namespace gta3
