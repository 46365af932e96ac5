// Memo1's context menu: "Undo the last run" asks first, naming the run, its
// mod and the folder, then puts the game back and says in plain words what
// it did and what it left alone.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <optional>

#include "AppTestUtil.h"
#include "FileSystem.h"
#include "GameFixture.h"
#include "Journal.h"
#include "Stream.h"
#include "TempDir.h"

namespace gta3::test {
namespace {

class FakeUndoBoxes final : public TUndoBoxes {
public:
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    void ShowResult(const std::string& text) override { results.push_back(text); }

    bool answer = true;
    std::vector<std::string> questions, results;
};

QAction* UndoAction(QMenu& menu) {
    for (QAction* action : menu.actions())
        if (action->text() == QString::fromLatin1(TForm1::kUndoCaption)) return action;
    return nullptr;
}

// A shown window over a small game, with every box and dialog replaced.
class UndoMenu : public ::testing::Test {
protected:
    UndoMenu() : form(Services()) { form.show(); }

    TFormServices Services() {
        TFormServices services = fakes.Services();
        services.undoBoxes = &boxes;
        return services;
    }

    const GameFixture fixture;
    const CurrentFolderGuard folder;
    FakeServices fakes;
    FakeUndoBoxes boxes;
    TForm1 form;
};

// The journal's only run, as the window's undo will find it.
TJournalRun OnlyRun(const std::filesystem::path& folder) {
    const std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), folder.string());
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? TJournalRun{} : runs.front();
}

std::string TextureCount(size_t count) { return std::to_string(count) + (count == 1 ? " texture" : " textures"); }

TEST_F(UndoMenu, UndoesTheLastRunAfterAsking) {
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    ASSERT_NE(ReadFileBytes(fixture.ImgPath()), before);
    EXPECT_TRUE(fakes.errorBox.messages.empty());
    const TJournalRun run = OnlyRun(fixture.Folder());
    ASSERT_FALSE(run.Ranges.empty());
    const std::string folderName = std::filesystem::current_path().string();

    const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
    QAction* undo = UndoAction(*menu);
    ASSERT_NE(undo, nullptr);
    EXPECT_GT(menu->actions().size(), 2) << "the text box's own entries stay";

    // Declined: nothing changes.
    boxes.answer = false;
    undo->trigger();
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].rfind("Take back run 1 (example.GTA3_Mod, 20", 0), 0u) << boxes.questions[0];
    EXPECT_NE(boxes.questions[0].find(") in " + folderName + "?"), std::string::npos) << boxes.questions[0];
    EXPECT_TRUE(boxes.results.empty());
    EXPECT_NE(ReadFileBytes(fixture.ImgPath()), before);

    boxes.answer = true;
    undo->trigger();
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(boxes.results[0], "Run 1 is taken back: " + TextureCount(run.Ranges.size()) + " restored.");
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), before);

    // Nothing left: said without asking, naming the folder.
    undo->trigger();
    EXPECT_EQ(boxes.questions.size(), 2u);
    ASSERT_EQ(boxes.results.size(), 2u);
    EXPECT_EQ(boxes.results[1], "There is no run to take back in " + folderName + ".");
}

// A texture changed after the run is left alone, and the answer says so and
// why, with the way to put it back anyway.
TEST_F(UndoMenu, SaysWhatWasLeftAloneAndWhy) {
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    const TJournalRun run = OnlyRun(fixture.Folder());
    ASSERT_GE(run.Ranges.size(), 2u);
    const TJournalRange& changed = run.Ranges.front();
    {
        TFileStream file((fixture.Folder() / changed.Path).string(), TFileMode::ReadWriteExclusive);
        const uint8_t other[4] = {0xde, 0xad, 0xbe, 0xef};
        file.WriteAt(changed.Position + changed.Count / 2, other, sizeof other);
    }

    const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
    UndoAction(*menu)->trigger();
    ASSERT_EQ(boxes.results.size(), 1u);
    const std::string& answer = boxes.results[0];
    EXPECT_EQ(answer.rfind("Run 1 is not completely taken back: " + TextureCount(run.Ranges.size() - 1) +
                               " restored.\n1 texture was left alone: something changed it after the run",
                           0),
              0u)
        << answer;
    EXPECT_NE(answer.find("gta3patch undo --force"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Details:"), std::string::npos) << answer;
}

// Undoing while a run writes would race it: the entry is grayed for the
// run's whole length, from the moment the dialog is asked.
TEST_F(UndoMenu, IsGrayedDuringARun) {
    std::optional<bool> enabledDuringRun;
    fakes.chooser.onChoose = [&] {
        const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
        enabledDuringRun = UndoAction(*menu)->isEnabled();
    };
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    ASSERT_TRUE(enabledDuringRun.has_value());
    EXPECT_FALSE(*enabledDuringRun);

    const std::unique_ptr<QMenu> after(form.BuildMemo1Menu());
    EXPECT_TRUE(UndoAction(*after)->isEnabled());
    EXPECT_TRUE(boxes.questions.empty());
}

}  // namespace
}  // namespace gta3::test
