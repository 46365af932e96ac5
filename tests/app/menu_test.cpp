// The menu bar and what it reaches: mods applied from anywhere (the game
// folder remembered), from the command line and by a drop; the preview
// sheet; "Mods applied here" with its taking back and forgetting.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "AppTestUtil.h"
#include "AppliedRunsWindow.h"
#include "Apply.h"
#include "FileSystem.h"
#include "GameFolderLock.h"
#include "GameFixture.h"
#include "Journal.h"
#include "JournalBuilder.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// An entry's action runs once the menu has closed, from the event loop.
void Pick(QAction* action) {
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    QCoreApplication::sendPostedEvents();
}

// A button's click handling is queued as a menu entry's is.
void Press(QPushButton* button) {
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    button->click();
    QCoreApplication::sendPostedEvents();
}

QAction* Entry(QMenu* menu, const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); }

// The captions of a menu's entries, separators left out.
QStringList Captions(const QMenu& menu) {
    QStringList captions;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator()) captions << action->text();
    return captions;
}

std::string FileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

Lines WithGameFolder(const fs::path& folder, Lines lines) {
    lines.insert(lines.begin(), "Game folder: " + folder.string());
    return lines;
}

// A shown window over a small game, with every box and dialog replaced.
class Menus : public ::testing::Test {
protected:
    Menus() : form(Services()) { form.show(); }

    TFormServices Services() {
        TFormServices services = fakes.Services();
        services.undoBoxes = &boxes;
        return services;
    }

    // A copy of the example mod in a folder of its own, outside the game.
    std::string ModOutsideTheGame() const {
        const fs::path mod = elsewhere.Path() / "downloaded.GTA3_Mod";
        fs::copy_file(fixture.ModPath(), mod);
        return mod.string();
    }

    const GameFixture fixture;
    const TempDir elsewhere;
    const CurrentFolderGuard folder;
    FakeServices fakes;
    FakeUndoBoxes boxes;
    TForm1 form;
};

// Every menu and entry has a key of its own (Alt and the letter), and the
// entries are the ones players are told of.
TEST_F(Menus, EveryEntryHasAKeyOfItsOwn) {
    fakes.settings.recentMods = {fixture.ModPath()};
    form.FillModMenu();
    form.FillGameMenu();
    EXPECT_EQ(Captions(*form.ModMenu),
              (QStringList{"&Open and apply...", "&Preview...", "&1 example.GTA3_Mod", "E&xit"}));
    EXPECT_EQ(Captions(*form.GameMenu), (QStringList{"&Choose game folder...", "&Undo the last run", "Undo a &run",
                                                     "&Mods applied here...", "&Open game folder"}));
    EXPECT_EQ(Captions(*form.HelpMenu), (QStringList{"&How to use", "&About"}));

    QStringList bar;
    for (const QAction* action : form.MenuBar->actions()) bar << action->text();
    EXPECT_EQ(bar, (QStringList{"&Mod", "&Game", "&Help"}));
    for (const QStringList& captions : {bar, Captions(*form.ModMenu), Captions(*form.GameMenu), Captions(*form.HelpMenu)}) {
        std::set<QChar> keys;
        for (const QString& caption : captions) {
            const qsizetype at = caption.indexOf(QLatin1Char('&'));
            ASSERT_TRUE(at >= 0 && at + 1 < caption.size()) << caption.toStdString() << " has no key";
            EXPECT_TRUE(keys.insert(caption[at + 1].toLower()).second) << caption.toStdString() << ": key taken";
        }
    }
}

TEST_F(Menus, OpenAndApplyIsButton1) {
    fakes.chooser.answers = {fixture.ModPath()};
    Pick(Entry(form.ModMenu, "OpenAndApply"));
    EXPECT_EQ(fakes.chooser.calls, 1);
    EXPECT_EQ(form.LogLines(), PatcherLinesForFreshFixture());
    EXPECT_EQ(fakes.settings.recentMods, Lines{fixture.ModPath()});
}

// What a file manager does with `gta3patch-gui MOD`: a mod in the game
// folder is applied there, as Button1 would, and the log is the same.
TEST_F(Menus, AModOpenedWithTheWindowIsAppliedInItsGameFolder) {
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    fakes.settings.gameFolder = elsewhere.Path().string();  // not asked: the mod's own folder is a game folder
    form.OpenMod(fixture.ModPath());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form.LogLines(), PatcherLinesForFreshFixture());
    EXPECT_NE(ReadFileBytes(fixture.ImgPath()), before);
    EXPECT_EQ(fakes.folderChooser.calls, 0);
    EXPECT_EQ(ReadJournals(DiskFileSystem(), fixture.Folder().string()).size(), 1u);
}

// The window does not wait for another gta3patch working on the game
// folder: it says so and changes nothing.
TEST_F(Menus, AGameFolderAnotherGta3patchWorksOnIsLeftAlone) {
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    fs::create_directories(fixture.Folder() / kJournalFolder);
    const TGameFolderLock other(DiskFileSystem(), fixture.Folder().string(), {}, false);
    form.OpenMod(fixture.ModPath());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), before);
    ASSERT_EQ(fakes.errorBox.messages.size(), 1u);
    EXPECT_NE(fakes.errorBox.messages[0].find("Another gta3patch is working on the game folder"), std::string::npos)
        << fakes.errorBox.messages[0];
    EXPECT_TRUE(ReadJournals(DiskFileSystem(), fixture.Folder().string()).empty());
}

// A mod whose folder holds none of its game files goes to the game folder
// chosen before, which the log's first line names; the mod's folder gets
// nothing.
TEST_F(Menus, AModOutsideTheGameGoesToTheRememberedFolder) {
    const std::string mod = ModOutsideTheGame();
    fakes.settings.gameFolder = fixture.Folder().string();
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    form.OpenMod(mod);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form.LogLines(), WithGameFolder(fixture.Folder(), PatcherLinesForFreshFixture()));
    EXPECT_NE(ReadFileBytes(fixture.ImgPath()), before);
    EXPECT_EQ(fakes.folderChooser.calls, 0);
    EXPECT_TRUE(fakes.errorBox.messages.empty());
    EXPECT_FALSE(fs::exists(elsewhere.Path() / kJournalFolder));
    EXPECT_EQ(fakes.settings.recentMods, Lines{mod});
}

// With no game folder chosen yet the folder dialog asks once; a cancel
// changes nothing, a folder is remembered and not asked for again.
TEST_F(Menus, TheGameFolderIsAskedForOnceAndRemembered) {
    const std::string mod = ModOutsideTheGame();
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    form.OpenMod(mod);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fakes.folderChooser.calls, 1);
    EXPECT_TRUE(form.LogLines().empty());
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), before);
    EXPECT_TRUE(fakes.settings.gameFolder.empty());

    fakes.folderChooser.answers = {fixture.Folder().string()};
    form.OpenMod(mod);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fakes.folderChooser.calls, 2);
    EXPECT_EQ(fakes.settings.gameFolder, fixture.Folder().string());
    EXPECT_EQ(form.LogLines(), WithGameFolder(fixture.Folder(), PatcherLinesForFreshFixture()));

    form.OpenMod(mod);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fakes.folderChooser.calls, 2);
    EXPECT_EQ(ReadJournals(DiskFileSystem(), fixture.Folder().string()).size(), 2u);
}

TEST_F(Menus, ChooseGameFolderIsRememberedAndOpenGameFolderShowsIt) {
    fakes.folderChooser.answers = {fixture.Folder().string()};
    Pick(Entry(form.GameMenu, "ChooseGameFolder"));
    EXPECT_EQ(fakes.settings.gameFolder, fixture.Folder().string());
    Pick(Entry(form.GameMenu, "OpenGameFolder"));
    EXPECT_EQ(fakes.desktop.opened, Lines{fixture.Folder().string()});

    // A cancel keeps the folder.
    Pick(Entry(form.GameMenu, "ChooseGameFolder"));
    EXPECT_EQ(fakes.settings.gameFolder, fixture.Folder().string());
}

// A mod file dropped on the window is applied by the same rule.
TEST_F(Menus, AModDroppedOnTheWindowIsApplied) {
    const std::string mod = ModOutsideTheGame();
    fakes.settings.gameFolder = fixture.Folder().string();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(mod))});
    const QPointF at(40, 60);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_TRUE(drop.isAccepted());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form.LogLines(), WithGameFolder(fixture.Folder(), PatcherLinesForFreshFixture()));
}

// A recent mod is applied again after a question.
TEST_F(Menus, ARecentModIsAppliedAgainAfterAsking) {
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    form.FillModMenu();
    QAction* recent = Entry(form.ModMenu, "RecentMod1");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->text(), QStringLiteral("&1 example.GTA3_Mod"));

    boxes.answer = false;
    Pick(recent);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0], "Apply example.GTA3_Mod again to the game in " + fixture.Folder().string() + "?");
    EXPECT_EQ(ReadJournals(DiskFileSystem(), fixture.Folder().string()).size(), 1u);

    boxes.answer = true;
    Pick(recent);
    EXPECT_EQ(ReadJournals(DiskFileSystem(), fixture.Folder().string()).size(), 2u);
    EXPECT_EQ(form.LogLines().front(), "Let's start modding :)");
}

// The preview is the sheet `gta3patch show MOD --game-dir GAME` makes, in a
// folder of the program's own that goes with it, opened in the browser; the
// runs still applied that it would write over are named at its top; the
// game is left as it is.
TEST_F(Menus, PreviewMakesASheetAndWritesNothingToTheGame) {
    WriteRoadsAndNight(fixture.Folder());
    fakes.chooser.answers = {(fixture.Folder() / "Roads.GTA3_Mod").string()};
    form.Button1->click();
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    const fs::path night = elsewhere.Path() / "Night.GTA3_Mod";
    fs::copy_file(fixture.Folder() / "Night.GTA3_Mod", night);
    fakes.settings.gameFolder = fixture.Folder().string();

    fs::path sheets;
    {
        FakeServices own;
        own.settings.gameFolder = fixture.Folder().string();
        own.chooser.answers = {night.string()};
        TForm1 other(own.Services());
        Pick(Entry(other.ModMenu, "Preview"));
        EXPECT_TRUE(own.errorBox.messages.empty());
        ASSERT_EQ(own.desktop.opened.size(), 1u);
        const fs::path page = own.desktop.opened[0];
        EXPECT_EQ(page.filename(), "index.html");
        ASSERT_TRUE(fs::is_regular_file(page));
        const std::string html = FileText(page);
        EXPECT_NE(html.find("overwrites 1 texture of run 1 (Roads.GTA3_Mod"), std::string::npos);
        EXPECT_LT(html.find("overwrites 1 texture of run 1"), html.find("<table")) << "at the sheet's top";
        EXPECT_NE(html.find("road"), std::string::npos);
        sheets = page.parent_path().parent_path();
        EXPECT_FALSE(fs::equivalent(sheets, fixture.Folder()));
        EXPECT_TRUE(other.LogLines().empty());
    }
    EXPECT_FALSE(fs::exists(sheets)) << "the preview folder goes with the program";
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), before);
    EXPECT_EQ(ReadJournals(DiskFileSystem(), fixture.Folder().string()).size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.Path()), fs::directory_iterator()), 1)
        << "only the mod beside the mod";
}

QStringList RowTexts(const QTreeWidget& list, int column) {
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(column);
    return texts;
}

// "Mods applied here" lists the runs newest first and takes back a middle
// one, later runs kept: the game is then that of a game that never had it.
TEST_F(Menus, ModsAppliedHereTakesBackAMiddleRun) {
    WriteRoadsAndNight(fixture.Folder());
    fakes.chooser.answers = {fixture.ModPath(), (fixture.Folder() / "Roads.GTA3_Mod").string(),
                             (fixture.Folder() / "Night.GTA3_Mod").string()};
    for (int run = 0; run < 3; ++run) form.Button1->click();
    ASSERT_TRUE(fakes.errorBox.messages.empty());

    Pick(Entry(form.GameMenu, "ModsAppliedHere"));
    TAppliedRunsWindow& window = form.AppliedRuns();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Mods applied here"));
    EXPECT_EQ(RowTexts(*window.Runs, 0), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(RowTexts(*window.Runs, 1), (QStringList{"Night.GTA3_Mod", "Roads.GTA3_Mod", "example.GTA3_Mod"}));
    QStringList written;
    for (const TJournalRun& run : ReadJournals(DiskFileSystem(), fixture.Folder().string()))
        written.prepend(QString::number(run.TexturesWritten));
    EXPECT_EQ(RowTexts(*window.Runs, 3), written);
    EXPECT_EQ(RowTexts(*window.Runs, 4), (QStringList{"applied", "applied", "applied"}));
    EXPECT_EQ(window.Folder->text().toStdString(), "Runs in " + fixture.Folder().string() + ", newest first:");

    window.ChooseRun(2);
    EXPECT_FALSE(window.Forget->isEnabled()) << "an applied run is taken back, not forgotten";
    Press(window.TakeBack);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].rfind("Take back run 2 (Roads.GTA3_Mod, 20", 0), 0u) << boxes.questions[0];
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(boxes.results[0].rfind("Run 2 is taken back", 0), 0u) << boxes.results[0];
    EXPECT_EQ(RowTexts(*window.Runs, 4), (QStringList{"applied", "taken back", "applied"})) << "read afresh";
    EXPECT_EQ(window.ChosenRun(), 2);
    EXPECT_FALSE(window.TakeBack->isEnabled());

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
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), ReadFileBytes(fresh.ImgPath()));

    Press(window.Close);
    EXPECT_FALSE(window.isVisible());
}

// A damaged journal is listed with its reason and the command that deals
// with it; "Forget" drops it after asking.
TEST_F(Menus, ModsAppliedHereForgetsADamagedJournal) {
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    WriteFileBytes(
        fixture.Folder() / kJournalFolder / "run-000002.journal",
        JournalBuilder(3).Start("other.GTA3_Mod").Range("../outside", 0, 10, Bytes(4, 1), Bytes(4, 2)).End().Data());

    form.ShowAppliedRuns();
    TAppliedRunsWindow& window = form.AppliedRuns();
    EXPECT_EQ(RowTexts(*window.Runs, 0), (QStringList{"2", "1"}));
    const std::string state = window.Runs->topLevelItem(0)->text(4).toStdString();
    EXPECT_EQ(state.rfind("damaged: ", 0), 0u) << state;
    EXPECT_NE(state.find("gta3patch forget --run 2 --game-dir " + fixture.Folder().string()), std::string::npos)
        << state;

    window.ChooseRun(2);
    EXPECT_FALSE(window.TakeBack->isEnabled());
    boxes.answer = false;
    Press(window.Forget);
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].rfind("Forget run 2 in " + fixture.Folder().string() + "?", 0), 0u);
    EXPECT_EQ(RowTexts(*window.Runs, 0), (QStringList{"2", "1"}));

    boxes.answer = true;
    Press(window.Forget);
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(RowTexts(*window.Runs, 0), (QStringList{"1"}));
    EXPECT_FALSE(fs::exists(fixture.Folder() / kJournalFolder / "run-000002.journal"));
}

// The Game menu's undo entries are the log menu's: asked, then done from
// the event loop once the menu is gone.
TEST_F(Menus, TheGameMenuTakesTheLastRunBack) {
    const std::vector<uint8_t> before = ReadFileBytes(fixture.ImgPath());
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    form.FillGameMenu();
    Pick(Entry(form.GameMenu, "MenuUndoLastRun"));
    ASSERT_EQ(boxes.questions.size(), 1u);
    EXPECT_EQ(boxes.questions[0].rfind("Take back run 1 (example.GTA3_Mod, 20", 0), 0u) << boxes.questions[0];
    ASSERT_EQ(boxes.results.size(), 1u);
    EXPECT_EQ(boxes.results[0].rfind("Run 1 is taken back", 0), 0u) << boxes.results[0];
    EXPECT_EQ(ReadFileBytes(fixture.ImgPath()), before);
}

// A run whose game file went away is listed as stale, with the command
// that forgets it; "Forget" is offered, "Take back" is not.
TEST_F(Menus, ModsAppliedHereNamesAStaleRun) {
    fakes.chooser.answers = {fixture.ModPath()};
    form.Button1->click();
    fs::remove(fixture.ImgPath());
    form.ShowAppliedRuns();
    TAppliedRunsWindow& window = form.AppliedRuns();
    ASSERT_EQ(window.Runs->topLevelItemCount(), 1);
    const std::string state = window.Runs->topLevelItem(0)->text(4).toStdString();
    EXPECT_EQ(state.rfind("stale: models\\gta3.img is missing", 0), 0u) << state;  // as the mod spells it
    EXPECT_NE(state.find("gta3patch forget --run 1 --game-dir " + fixture.Folder().string()), std::string::npos)
        << state;
    EXPECT_FALSE(window.TakeBack->isEnabled());
    EXPECT_TRUE(window.Forget->isEnabled());
}

}  // namespace
}  // namespace gta3::test
