// Runs through Button1's click with the dialog replaced: the log shows the
// Patcher's lines, a cancel changes nothing, errors reach the error box or
// the program exit.
#include <gtest/gtest.h>

#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "AppTestUtil.h"
#include "Exception.h"
#include "GameFixture.h"
#include "Stream.h"
#include "TempDir.h"

namespace gta3::test {
namespace {

using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Run, LogShowsThePatchersLinesAndASecondRunStartsEmpty) {
    const Lines expected = PatcherLinesForFreshFixture();
    // The fixture makes every kind of line; a broken fixture must not make
    // this test pass on two empty logs.
    ASSERT_TRUE(Contains(expected, "Let's start modding :)"));
    ASSERT_TRUE(Contains(expected, "Check OK, Injecting generic.txd/road  - OK!"));
    ASSERT_TRUE(Contains(expected, "Cannot find models\\missing.dir"));
    ASSERT_TRUE(Contains(expected, "--> Skipping:  not found : hud.txd/radar01"));
    ASSERT_TRUE(Contains(expected, "--> Skipping x.txd/z"));

    const GameFixture fixture;
    const CurrentFolderGuard folder;
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.show();
    fakes.chooser.answers = {fixture.ModPath(), fixture.ModPath()};

    form.Button1->click();
    EXPECT_EQ(form.LogLines(), expected);
    // The same mod again: its textures now hold the replacements, which pass
    // the same checks, so the second log equals the first, not the two joined.
    form.Button1->click();
    EXPECT_EQ(form.LogLines(), expected);

    EXPECT_EQ(fakes.chooser.calls, 2);
    EXPECT_TRUE(fakes.exit.codes.empty());
    EXPECT_TRUE(fakes.errorBox.messages.empty());
}

TEST(Run, CancelledDialogLeavesTheLogAsItWas) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.AddLogLine("Let's start modding :)");
    form.AddLogLine("Check OK, Injecting generic.txd/road ");
    form.AppendToLastLogLine(" - OK!");
    const Lines before = form.LogLines();

    form.Button1->click();  // no answer queued: cancelled
    EXPECT_EQ(fakes.chooser.calls, 1);
    EXPECT_EQ(form.LogLines(), before);
    EXPECT_TRUE(fakes.exit.codes.empty());
    EXPECT_TRUE(fakes.errorBox.messages.empty());
}

// The log line and the exit code 0 stay, but the player is first told which
// file could not be opened and why, before the program (and the box with it)
// goes.
TEST(Run, ModFileThatCannotBeOpenedIsExplainedThenEndsTheProgramWithZero) {
    const TempDir dir;
    const CurrentFolderGuard folder;
    FakeServices fakes;
    TForm1 form(fakes.Services());
    form.AddLogLine("from an earlier run");
    const std::string typed = (dir.Path() / "typed name.GTA3_Mod").string();
    fakes.chooser.answers = {typed};
    std::vector<size_t> exitsBeforeBox;
    fakes.errorBox.onShow = [&] { exitsBeforeBox.push_back(fakes.exit.codes.size()); };

    form.Button1->click();
    EXPECT_EQ(fakes.exit.codes, std::vector<int>{0});
    EXPECT_EQ(form.LogLines(), Lines{"Error opening mod-file"});
    ASSERT_EQ(fakes.errorBox.messages.size(), 1u);
    const std::string& message = fakes.errorBox.messages[0];
    EXPECT_EQ(message.rfind("Cannot open the mod file " + typed + "\n\nEFOpenError: Cannot open file", 0), 0u)
        << message;
    EXPECT_NE(message.find("The program ends now."), std::string::npos) << message;
    EXPECT_EQ(exitsBeforeBox, std::vector<size_t>{0}) << "the box comes before the exit";
}

// A file that opens but is no mod: the box gives the reader's reason.
TEST(Run, ModFileThatIsNoArchiveIsExplained) {
    const TempDir dir;
    const CurrentFolderGuard folder;
    FakeServices fakes;
    TForm1 form(fakes.Services());
    const std::filesystem::path notAMod = dir.Path() / "notes.GTA3_Mod";
    WriteFileBytes(notAMod, std::vector<uint8_t>(64, 'x'));
    fakes.chooser.answers = {notAMod.string()};

    form.Button1->click();
    EXPECT_EQ(fakes.exit.codes, std::vector<int>{0});
    ASSERT_EQ(fakes.errorBox.messages.size(), 1u);
    const std::string& message = fakes.errorBox.messages[0];
    EXPECT_EQ(message.rfind("Cannot open the mod file " + notAMod.string() + "\n\nE", 0), 0u) << message;
    EXPECT_EQ(message.find("(no reason given)"), std::string::npos) << message;
}

// A download not yet unpacked, renamed or picked by mistake: the box says
// what it is and what to do.
TEST(Run, AZipArchivePickedAsAModIsNamedAsOne) {
    const TempDir dir;
    const CurrentFolderGuard folder;
    FakeServices fakes;
    TForm1 form(fakes.Services());
    const std::filesystem::path zip = dir.Path() / "RoadsHD.GTA3_Mod";
    std::vector<uint8_t> bytes{'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
    bytes.resize(200, 'x');
    WriteFileBytes(zip, bytes);
    fakes.chooser.answers = {zip.string()};

    form.Button1->click();
    ASSERT_EQ(fakes.errorBox.messages.size(), 1u);
    EXPECT_NE(fakes.errorBox.messages[0].find(
                  "\n\nEInvalidHeader: Can't recognize compressed file header; this is a ZIP archive, not a mod: "
                  "unpack it and apply the .GTA3_Mod inside\n\n"),
              std::string::npos)
        << fakes.errorBox.messages[0];
}

// With the window's own program exit, the same failure ends the event loop
// with exit code 0 once the box is closed.
TEST(Run, ModFileThatCannotBeOpenedEndsTheEventLoopWithZero) {
    const TempDir dir;
    const CurrentFolderGuard folder;
    FakeChooser chooser;
    FakeErrorBox errorBox;
    TForm1 form(TFormServices{&chooser, nullptr, &errorBox});
    form.show();
    chooser.answers = {(dir.Path() / "missing.GTA3_Mod").string()};

    EXPECT_EQ(RunEventLoop([&] { form.Button1->click(); }), 0);
    EXPECT_EQ(form.LogLines(), Lines{"Error opening mod-file"});
    EXPECT_EQ(errorBox.messages.size(), 1u);
}

// An error that leaves the click handler goes to the error box, and the
// window then takes the next click.
TEST(Run, ErrorLeavingTheClickReachesTheErrorBox) {
    FakeServices fakes;
    TForm1 form(fakes.Services());
    fakes.chooser.onChoose = [&] {
        if (fakes.chooser.calls == 1) throw EFOpenError("Cannot open file \"gta3.img\". Permission denied");
    };
    form.Button1->click();
    EXPECT_EQ(fakes.errorBox.messages, Lines{"Cannot open file \"gta3.img\". Permission denied"});
    EXPECT_FALSE(form.Running());

    form.Button1->click();
    EXPECT_EQ(fakes.chooser.calls, 2);
    EXPECT_EQ(fakes.errorBox.messages.size(), 1u);
}

// The IMG archive is readable (so the index is made) but held by another
// program, so opening it for writing afterwards fails: that error leaves the
// run, the log keeps what it had, and the error box shows the message.
TEST(Run, TargetHeldElsewhereAfterIndexingReachesTheErrorBox) {
    const GameFixture fixture;
    const CurrentFolderGuard folder;
    FakeServices fakes;
    TForm1 form(fakes.Services());
    fakes.chooser.answers = {fixture.ModPath()};
    std::unique_ptr<TFileStream> holder;
    fakes.chooser.onChoose = [&] { holder = std::make_unique<TFileStream>(fixture.ImgPath(), TFileMode::ReadDenyWrite); };

    form.Button1->click();
    ASSERT_EQ(fakes.errorBox.messages.size(), 1u);
    EXPECT_NE(fakes.errorBox.messages[0].find("Cannot open file"), std::string::npos) << fakes.errorBox.messages[0];
    EXPECT_TRUE(Contains(form.LogLines(), "Let's start modding :)"));
    EXPECT_TRUE(fakes.exit.codes.empty());
}

}  // namespace
}  // namespace gta3::test
