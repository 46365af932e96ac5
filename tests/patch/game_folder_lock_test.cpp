// One gta3patch at a time on a game folder: a run, undo and forget hold its
// lock; a second one refuses at once or waits for it, and one that reads
// (history, a dry run) sees a journal being written as in use, never damaged.
#include "GameFolderLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "Apply.h"
#include "ExampleGame.h"
#include "History.h"
#include "Journal.h"
#include "PatchTestUtil.h"
#include "RunDetails.h"
#include "TempDir.h"
#include "Undo.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class GameFolderLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteExampleGame(dir.Path());
        fs::create_directories(dir.Path() / kJournalFolder);
    }
    std::string Base() const { return dir.Path().string(); }
    TApplyRequest Request(const TLockWaiting& waiting = {}) const {
        TApplyRequest request;
        request.ModPath = (dir.Path() / "example.GTA3_Mod").string();
        request.BaseFolder = Base();
        request.Options.Waiting = waiting;
        return request;
    }
    Bytes Img() const { return test::ReadFileBytes(dir.Path() / "models/gta3.img"); }
    std::unique_ptr<TGameFolderLock> Hold() const {
        return std::make_unique<TGameFolderLock>(DiskFileSystem(), Base(), TLockWaiting{}, false);
    }

    test::TempDir dir;
    test::RecordingLog log;
};

// While another holds the folder, each step that writes refuses at once by
// default, having changed nothing; reading needs no lock.
TEST_F(GameFolderLockTest, EveryWritingStepRefusesWhileAnotherHoldsTheFolder) {
    Apply(Request(), log);
    const Bytes applied = Img();
    const std::unique_ptr<TGameFolderLock> other = Hold();
    ASSERT_TRUE(other->Held());

    EXPECT_THROW(Apply(Request(), log), EGameFolderBusy);
    EXPECT_THROW(TUndo(DiskFileSystem(), Base()).UndoRuns(true, false), EGameFolderBusy);
    EXPECT_THROW(TUndo(DiskFileSystem(), Base()).UndoRunNumbered(1, false), EGameFolderBusy);
    EXPECT_THROW(ForgetRun(DiskFileSystem(), Base(), 1), EGameFolderBusy);
    EXPECT_EQ(Img(), applied);
    EXPECT_EQ(JournalNames(DiskFileSystem(), Base()).size(), 1u);

    TApplyRequest dryRun = Request();
    dryRun.Options.DryRun = true;
    EXPECT_GT(Apply(dryRun, log).Writes.size(), 0u);
    EXPECT_EQ(ReadJournals(DiskFileSystem(), Base()).size(), 1u);
}

// A step told to wait says so once and goes on when the other lets go.
TEST_F(GameFolderLockTest, AWaitingStepGoesOnOnceTheOtherEnds) {
    std::unique_ptr<TGameFolderLock> other = Hold();
    std::vector<std::string> told;
    TLockWaiting waiting;
    waiting.Wait = true;
    waiting.OnWaiting = [&](const std::string& line) {
        told.push_back(line);
        other.reset();  // the other gta3patch ends
    };
    const TRunSummary run = Apply(Request(waiting), log);
    EXPECT_EQ(told, std::vector<std::string>{kWaitingLine});
    EXPECT_EQ(run.RunNumber, 1);

    other = Hold();
    told.clear();
    EXPECT_EQ(TUndo(DiskFileSystem(), Base(), waiting).UndoRuns(false, false).RunsUndone, 1);
    EXPECT_EQ(told.size(), 1u);
}

// A killed holder blocks nothing: the lock goes with its open file.
TEST_F(GameFolderLockTest, TheLockGoesWithItsHolder) {
    Hold().reset();
    EXPECT_TRUE(Hold()->Held());
    EXPECT_EQ(Apply(Request(), log).RunNumber, 1);
    // No journal folder and none to make: nothing to hold.
    fs::remove_all(dir.Path() / kJournalFolder);
    EXPECT_FALSE(Hold()->Held());
    EXPECT_FALSE(fs::exists(dir.Path() / kJournalFolder));
}

// A journal another program holds open for writing reads as in use: history
// says so, and forget never drops it.
TEST_F(GameFolderLockTest, AJournalBeingWrittenIsInUseNotDamaged) {
    Apply(Request(), log);
    const fs::path journal = dir.Path() / kJournalFolder / "run-000001.journal";
    TFileStream writer(journal.string(), TFileMode::ReadWriteExclusive);
    const std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), Base());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].InUse);
    const std::string line = HistoryLine(runs[0], Base());
    EXPECT_NE(line.find("in use"), std::string::npos) << line;
    EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
    const TForgetOutcome forget = ForgetRun(DiskFileSystem(), Base(), 1);
    EXPECT_FALSE(forget.Forgotten) << forget.Line;
    EXPECT_TRUE(fs::exists(journal));
}

}  // namespace
}  // namespace gta3
