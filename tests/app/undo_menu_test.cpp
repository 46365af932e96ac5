// Memo1's context menu: "Undo the last run" asks first, naming the run, its
// mod and the folder, then puts the game back and says in plain words what
// it did and what it left alone. "Undo a run" does the same for any run
// still applied, chosen from a submenu, later runs keeping their bytes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>

#include "AppTestUtil.h"
#include "Apply.h"
#include "ArchiveWriter.h"
#include "FileSystem.h"
#include "GameFixture.h"
#include "Journal.h"
#include "JournalBuilder.h"
#include "LocalTime.h"
#include "ManifestWriter.h"
#include "Stream.h"
#include "TempDir.h"
#include "TxdWriter.h"
#include "Undo.h"

namespace gta3::test {
namespace {

QAction* UndoAction(QMenu& menu) {
    for (QAction* action : menu.actions())
        if (action->text() == QString::fromLatin1(TForm1::kUndoCaption)) return action;
    return nullptr;
}

// The submenu "Undo a run" of `menu`.
QMenu* UndoARunMenu(QMenu& menu) { return menu.findChild<QMenu*>(QStringLiteral("UndoARun")); }

QStringList Captions(const QMenu& menu) {
    QStringList captions;
    for (const QAction* action : menu.actions()) captions << action->text();
    return captions;
}

// The entry of `menu` whose caption starts with "N - ".
QAction* EntryOfRun(QMenu& menu, int number) {
    for (QAction* action : menu.actions())
        if (action->text().startsWith(QString::number(number) + QStringLiteral(" - "))) return action;
    return nullptr;
}

// An entry's action runs once the menu has closed, from the event loop.
void Pick(QAction* action) {
    ASSERT_NE(action, nullptr);
    action->trigger();
    QCoreApplication::sendPostedEvents();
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
    Pick(undo);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].rfind("Take back run 1 (example.GTA3_Mod, 20", 0), 0u) << boxes.questions[0];
    EXPECT_NE(boxes.questions[0].find(") in " + folderName + "?"), std::string::npos) << boxes.questions[0];
    EXPECT_TRUE(boxes.results.empty());
    EXPECT_NE(ReadFileBytes(fixture.ImgPath()), before);

    boxes.answer = true;
    Pick(undo);
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(boxes.results[0], "Run 1 is taken back: " + TextureCount(run.Ranges.size()) + " restored.");
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), before);

    // Nothing left: said without asking, naming the folder.
    Pick(undo);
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
    Pick(UndoAction(*menu));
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

// Undoing while a run writes would race it: both entries are grayed for the
// run's whole length, from the moment the dialog is asked. Before any run
// the submenu says there is nothing to take back.
TEST_F(UndoMenu, IsGrayedDuringARun) {
    const std::unique_ptr<QMenu> before(form.BuildMemo1Menu());
    QMenu* none = UndoARunMenu(*before);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->menuAction()->isEnabled());
    ASSERT_EQ(none->actions().size(), 1);
    EXPECT_EQ(none->actions()[0]->text(), QString::fromLatin1(TFormController::kNoRunCaption));
    EXPECT_FALSE(none->actions()[0]->isEnabled());

    std::optional<bool> enabledDuringRun, runsEnabledDuringRun;
    fakes.chooser.onChoose = [&] {
        const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
        enabledDuringRun = UndoAction(*menu)->isEnabled();
        runsEnabledDuringRun = UndoARunMenu(*menu)->menuAction()->isEnabled();
    };
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    ASSERT_TRUE(enabledDuringRun.has_value());
    EXPECT_FALSE(*enabledDuringRun);
    EXPECT_FALSE(*runsEnabledDuringRun);

    const std::unique_ptr<QMenu> after(form.BuildMemo1Menu());
    EXPECT_TRUE(UndoAction(*after)->isEnabled());
    EXPECT_TRUE(UndoARunMenu(*after)->menuAction()->isEnabled());
    EXPECT_EQ(Captions(*UndoARunMenu(*after)).size(), 1);
    EXPECT_TRUE(boxes.questions.empty());
}

// Three runs: the submenu lists them newest first; the middle one, once the
// question is answered, is taken back as if it never ran, the newest keeping
// the texture it wrote over it. Declined, nothing changes.
TEST_F(UndoMenu, TakesBackTheRunChosenFromTheSubmenu) {
    WriteRoadsAndNight(fixture.Folder());
    const std::string roads = (fixture.Folder() / "Roads.GTA3_Mod").string();
    const std::string night = (fixture.Folder() / "Night.GTA3_Mod").string();
    fakes.chooser.answers = {fixture.ModPath(), roads, night};
    for (int run = 0; run < 3; ++run) form.Button1->click();
    ASSERT_TRUE(fakes.errorBox.messages.empty());
    const std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), fixture.Folder().string());
    ASSERT_EQ(runs.size(), 3u);
    const auto caption = [&](int number, const char* mod) {
        return QString::fromStdString(std::to_string(number) + " - " + mod + " - " +
                                      LocalMinuteText(runs[static_cast<size_t>(number - 1)].StartTime));
    };

    const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
    QMenu* submenu = UndoARunMenu(*menu);
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(menu->actions().back(), submenu->menuAction()) << "after \"Undo the last run\"";
    EXPECT_EQ(submenu->title(), QStringLiteral("Undo a run"));
    EXPECT_EQ(Captions(*submenu),
              (QStringList{caption(3, "Night.GTA3_Mod"), caption(2, "Roads.GTA3_Mod"),
                           caption(1, "example.GTA3_Mod")}));

    const std::vector<uint8_t> allThree = ReadFileBytes(fixture.ImgPath());
    boxes.answer = false;
    Pick(EntryOfRun(*submenu, 2));
    ASSERT_EQ(boxes.questions.size(), 1u);
    const std::string& question = boxes.questions[0];
    EXPECT_EQ(question.rfind("Take back run 2 (Roads.GTA3_Mod, 20", 0), 0u) << question;
    EXPECT_NE(question.find(") in " + fixture.Folder().string() + "?"), std::string::npos) << question;
    EXPECT_NE(question.find("The runs after it stay"), std::string::npos) << question;
    EXPECT_TRUE(boxes.results.empty());
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), allThree);

    boxes.answer = true;
    Pick(EntryOfRun(*submenu, 2));
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(boxes.results[0], "Run 2 is taken back: 1 texture restored.\n1 texture stays as run 3 wrote it; "
                                "taking run 3 back later puts back what the game had before run 2.");

    // The game as if Roads had never run: a fresh one with the others applied.
    const GameFixture fresh;
    WriteRoadsAndNight(fresh.Folder());
    struct : TRunObserver {
        void AddLogLine(const std::string&) override {}
        void AppendToLastLogLine(const std::string&) override {}
    } quiet;
    for (const std::string& mod : {fresh.ModPath(), (fresh.Folder() / "Night.GTA3_Mod").string()}) {
        TApplyRequest request;
        request.ModPath = mod;
        request.BaseFolder = fresh.Folder().string();
        Apply(request, quiet);
    }
    const std::vector<uint8_t> expected = ReadFileBytes(fresh.ImgPath());
    ASSERT_NE(expected, allThree);
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), expected);

    const std::unique_ptr<QMenu> after(form.BuildMemo1Menu());
    EXPECT_EQ(Captions(*UndoARunMenu(*after)),
              (QStringList{caption(3, "Night.GTA3_Mod"), caption(1, "example.GTA3_Mod")}));
}

// The menu a right click on the log shows: Qt's own, deleted once closed.
QMenu* ShowMemo1Menu(TForm1& form) {
    emit form.Memo1->customContextMenuRequested(QPoint(5, 5));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Clicks `action` of the shown `menu` with the mouse.
void Click(QMenu& menu, QAction* action) {
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
}

// Runs `steps` in turn, each from the window's event loop as a user's input
// would come; a step that gives false is tried again a little later. Gives
// the loop's exit code, -1 when it did not end.
int RunSteps(const std::vector<std::function<bool()>>& steps) {
    size_t next = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (next < steps.size() && steps[next]()) ++next;
    });
    return RunEventLoop([&] { ticker.start(10); }, 20000);
}

// Two runs, then the older one taken back with the mouse from the menu as
// shown (it closes, and deletes itself, as the undo begins), then the menu
// once more and the program's end: the undo runs after the menu has gone,
// so nothing of it is touched after it was freed (a crash before, caught by
// AddressSanitizer at once). The answer counts as the command line does:
// the texture run 2 keeps is not counted as restored.
TEST_F(UndoMenu, TheShownMenuOutlivesTheUndoItsEntryStarts) {
    WriteRoadsAndNight(fixture.Folder());
    fakes.chooser.answers = {fixture.ModPath(), (fixture.Folder() / "Roads.GTA3_Mod").string()};
    form.Button1->click();
    form.Button1->click();
    ASSERT_TRUE(fakes.errorBox.messages.empty());
    const std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), fixture.Folder().string());
    ASSERT_EQ(runs.size(), 2u);
    const size_t written = runs[0].Ranges.size();

    bool menusShown = false;
    const int code = RunSteps({
        [&] {
            QMenu* menu = ShowMemo1Menu(form);
            if (menu == nullptr) return false;
            Click(*menu, UndoARunMenu(*menu)->menuAction());
            return true;
        },
        [&] {
            auto* submenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (submenu == nullptr || submenu->objectName() != QStringLiteral("UndoARun")) return false;
            Click(*submenu, EntryOfRun(*submenu, 1));
            return true;
        },
        [&] { return !boxes.results.empty(); },
        [&] {
            QMenu* menu = ShowMemo1Menu(form);
            if (menu == nullptr) return false;
            menusShown = true;
            QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        },
        [&] { return QApplication::activePopupWidget() == nullptr; },
        [&] {
            form.close();
            return true;
        },
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(menusShown);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].rfind("Take back run 1 (example.GTA3_Mod, 20", 0), 0u) << boxes.questions[0];
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(boxes.results[0], "Run 1 is taken back: " + TextureCount(written - 1) +
                                    " restored.\n1 texture stays as run 2 wrote it; taking run 2 back later puts "
                                    "back what the game had before run 1.");
}

// The journal read again once the question is answered: a run taken back
// meanwhile by another program is said so and nothing changes; chosen again
// from the menu shown before, it is no longer applied.
TEST_F(UndoMenu, ARunTakenBackWhileAskedIsLeftAsItIs) {
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
    QAction* entry = EntryOfRun(*UndoARunMenu(*menu), 1);
    ASSERT_NE(entry, nullptr);
    const std::string folderName = fixture.Folder().string();
    boxes.onConfirm = [&] { ASSERT_TRUE(TUndo(DiskFileSystem(), folderName).UndoRuns(false, false).Complete()); };
    Pick(entry);
    const std::vector<uint8_t> undone = ReadFileBytes(fixture.ImgPath());
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(boxes.results[0], "The undo journal in " + folderName +
                                    " changed while the question was open (another program took a run back or "
                                    "made one); nothing was changed. Choose \"Undo a run\" again.");

    boxes.onConfirm = nullptr;
    Pick(entry);
    EXPECT_EQ(boxes.questions.size(), 1u) << "not asked again";
    ASSERT_EQ(boxes.results.size(), 2u);
    EXPECT_EQ(boxes.results[1],
              "Run 1 is no longer applied in " + folderName +
                  " (taken back or forgotten meanwhile); nothing was changed.");
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), undone);
}

// A damaged journal after the run chosen may have written over it: it is not
// listed, nothing is asked or changed, and the answer names it and the
// command that takes the run back anyway.
TEST_F(UndoMenu, ADamagedLaterJournalStopsIt) {
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    const std::vector<uint8_t> applied = ReadFileBytes(fixture.ImgPath());
    // A path outside the game folder: damaged, every CRC right.
    WriteFileBytes(
        fixture.Folder() / "gta3patch-undo" / "run-000002.journal",
        JournalBuilder(3).Start("other.GTA3_Mod").Range("../outside", 0, 10, Bytes(4, 1), Bytes(4, 2)).End().Data());

    const std::unique_ptr<QMenu> menu(form.BuildMemo1Menu());
    QMenu* submenu = UndoARunMenu(*menu);
    ASSERT_EQ(submenu->actions().size(), 1);
    Pick(submenu->actions()[0]);
    EXPECT_TRUE(boxes.questions.empty());
    ASSERT_EQ(boxes.results.size(), 1u);
    const std::string folderName = fixture.Folder().string();
    const std::string& answer = boxes.results[0];
    EXPECT_EQ(answer.rfind("The undo journal of run 2 in " + folderName + " is damaged (", 0), 0u) << answer;
    EXPECT_NE(answer.find("; it may have written over run 1, so nothing was changed. \"gta3patch undo --run 1 "
                          "--skip-damaged --game-dir " + folderName + "\" leaves it as it is and takes back run 1."),
              std::string::npos)
        << answer;
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), applied);
}

}  // namespace
}  // namespace gta3::test
