// Memo1's context menu: "Undo the last run" asks first, then puts the game
// back and shows what it did.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <memory>
#include <optional>

#include "AppTestUtil.h"
#include "GameFixture.h"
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

TEST_F(UndoMenu, UndoesTheLastRunAfterAsking) {
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    ASSERT_NE(ReadFileBytes(fixture.ImgPath()), before);
    EXPECT_TRUE(fakes.errorBox.messages.empty());

    const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
    QAction* undo = UndoAction(*menu);
    ASSERT_NE(undo, nullptr);
    EXPECT_GT(menu->actions().size(), 2) << "the text box's own entries stay";

    // Declined: nothing changes.
    boxes.answer = false;
    undo->trigger();
    EXPECT_EQ(boxes.questions.size(), 1u);
    EXPECT_TRUE(boxes.results.empty());
    EXPECT_NE(ReadFileBytes(fixture.ImgPath()), before);

    boxes.answer = true;
    undo->trigger();
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_NE(boxes.results[0].find("run 1 undone"), std::string::npos) << boxes.results[0];
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), before);

    undo->trigger();
    ASSERT_EQ(boxes.results.size(), 2u);
    EXPECT_NE(boxes.results[1].find("nothing to undo"), std::string::npos) << boxes.results[1];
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
