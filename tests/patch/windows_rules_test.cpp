// Runs and undo under the Windows rules for names and sharing, on any
// system: a file system that takes names as Windows does (letter case
// ignored, trailing dots and spaces dropped, device names, short 8.3 names)
// and refuses files another program holds. Names a mod spells any of these
// ways reach one file, are journaled as the disk spells it, and undo puts
// every byte back; game folders with names outside ASCII work alike.
// Windows itself is tried by the suites that run under Wine
// (tests/platform/windows_names_test.cpp among them).
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>

#include "Apply.h"
#include "FaultyFileSystem.h"
#include "GameFolder.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "PatchTestUtil.h"
#include "TempDir.h"
#include "TxdWriter.h"
#include "Undo.h"
#include "WindowsLikeFileSystem.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::WindowsLikeFileSystem;
using FileMap = std::map<std::string, Bytes>;

// ---------------------------------------------------------------------------
// The file system's own rules, as Win32 has them.

struct DeviceCase {
    const char* name;
    const char* component;
    bool device;
};
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }


class DosDevices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DosDevices, AreTheReservedNamesWithAnyExtension) {
    EXPECT_EQ(test::IsDosDeviceName(GetParam().component), GetParam().device);
}

const DeviceCase kDevices[] = {
    {"con", "CON", true},          {"con_any_case", "cOn", true},      {"nul_extension", "nul.txd", true},
    {"two_extensions", "NUL.tar.gz", true}, {"space_before_dot", "aux .txd", true}, {"com1", "COM1", true},
    {"lpt9_extension", "lpt9.dir", true},   {"prn", "PRN", true},       {"com0", "COM0", false},
    {"com10", "COM10", false},     {"console", "CONSOLE", false},      {"prefix", "xCON", false},
    {"con_inside", "icon.txd", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, DosDevices, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
    const char* name;
    const char* component;
    bool last;
    const char* trimmed;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }


class Win32Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Win32Trimming, DropsTrailingDotsAndSpaces) {
    EXPECT_EQ(test::TrimmedComponent(GetParam().component, GetParam().last), GetParam().trimmed);
}

const TrimCase kTrims[] = {
    {"dot", "hud.txd.", true, "hud.txd"},
    {"dots_and_spaces", "hud.txd . .", true, "hud.txd"},
    {"spaces", "hud.txd  ", true, "hud.txd"},
    {"folder_one_dot", "models..", false, "models."},
    {"folder_space_kept", "models ", false, "models "},
    {"dot_itself", ".", true, "."},
    {"parent", "..", true, ".."},
};
INSTANTIATE_TEST_SUITE_P(Cases, Win32Trimming, ::testing::ValuesIn(kTrims),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShortNames, AreGivenToLongNamesOnlyAndCountUp) {
    EXPECT_EQ(test::ShortNames({"gta3.dir", "Models", "long textures", "Long Texturesque", "Wide Screen.txd",
                                "gta3patch-undo", "écran.txd", "a.b.c"}),
              (std::vector<std::string>{"", "", "LONGTE~1", "LONGTE~2", "WIDESC~1.TXD", "GTA3PA~1", "_CRAN~1.TXD",
                                        "AB~1.C"}));
}

// ---------------------------------------------------------------------------
// Runs and undo through it.

constexpr const char* kEdition = "Grand Theft Auto III \xE2\x80\x93 \xC3\x89" "dition";  // "– Édition"

// A game folder (named `folder`): models/gta3.dir + .img holding
// generic.txd (road), a lone fonts.txd (font1), "Long Textures/Wide
// Screen.txd" (wide, short names LONGTE~1\WIDESC~1.TXD) and txd/écran.txd
// (radar); each test applies mods of one record to it.
class WindowsRulesRun : public ::testing::Test {
protected:
    void MakeGame(const std::string& folder) {
        game = dir.Path() / folder;
        test::TxdWriter generic, fonts, wide, screen;
        generic.Add(test::Texture32("road", 8, 8, 1));
        fonts.Add(test::Texture16("font1", 8, 4, 2));
        wide.Add(test::Texture16("wide", 8, 8, 3));
        screen.Add(test::Texture16("radar", 4, 4, 4));
        test::ImgWriter img;
        img.Add("generic.txd", generic.Build());
        fs::create_directories(game / "models");
        img.WriteTo((game / "models/gta3.dir").string());
        test::WriteFileBytes(game / "fonts.txd", fonts.Build());
        fs::create_directories(game / "Long Textures");
        test::WriteFileBytes(game / "Long Textures/Wide Screen.txd", wide.Build());
        fs::create_directories(game / "txd");
        test::WriteFileBytes(game / "txd/\xC3\xA9" "cran.txd", screen.Build());  // "écran.txd"
        original = GameFiles();
    }

    // Every file of the game but the journal's, by "/"-joined relative path.
    FileMap GameFiles() const {
        FileMap files;
        for (auto entry = fs::recursive_directory_iterator(game); entry != fs::recursive_directory_iterator(); ++entry) {
            if (entry->is_directory() && entry->path().filename() == kJournalFolder) entry.disable_recursion_pending();
            if (entry->is_regular_file())
                files[fs::relative(entry->path(), game).generic_string()] = test::ReadFileBytes(entry->path());
        }
        return files;
    }

    // One record: the game file as the manifest spells it, the texture, and
    // its TXD as the record names it (empty: the texture's own TXD).
    struct TRecord {
        std::string Spelling, Texture, Txd;
    };

    // Writes a mod of `records` (replacements of seeds `seed` on) to
    // `modName` beside the game; gives its path.
    std::string WriteMod(const std::vector<TRecord>& records, uint32_t seed, const std::string& modName) {
        struct TTextureOf {
            const char* txd;
            uint16_t width, height, depth;
        };
        const std::map<std::string, TTextureOf> textures = {{"road", {"generic.txd", 8, 8, 32}},
                                                            {"font1", {"fonts.txd", 8, 4, 16}},
                                                            {"wide", {"Wide Screen.txd", 8, 8, 16}},
                                                            {"radar", {"\xC3\xA9" "cran.txd", 4, 4, 16}}};
        test::ArchiveWriter mod;
        test::ManifestWriter manifest;
        for (const TRecord& record : records) {
            const TTextureOf& of = textures.at(record.Texture);
            std::string entry = std::to_string(seed);
            entry.insert(0, 1, 'r');  // not "r" + ...: g++ 12 misreads that (-Wrestrict)
            mod.Add(entry, of.depth == 32 ? test::Texture32(record.Texture, of.width, of.height, seed).BuildReplacement()
                                          : test::Texture16(record.Texture, of.width, of.height, seed).BuildReplacement());
            manifest.Add(record.Spelling, record.Txd.empty() ? of.txd : record.Txd, record.Texture, entry, of.depth);
            ++seed;
        }
        manifest.AddTo(mod);
        const std::string modPath = (dir.Path() / modName).string();
        mod.WriteTo(modPath);
        return modPath;
    }

    // Applies the mod `modPath` through `files`.
    void Run(const std::string& modPath, TFileSystem& files) {
        log = {};
        TApplyRequest request;
        request.ModPath = modPath;
        request.BaseFolder = game.string();
        request.Files = &files;
        error.clear();
        summary = {};
        try {
            summary = gta3::Apply(request, log);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }

    // Applies a mod whose one record names `spelling` for `texture` in
    // `txd`, written to `modName` beside the game.
    void Apply(const std::string& spelling, const std::string& texture, uint32_t seed, const std::string& txd = "",
               const std::string& modName = "mod.GTA3_Mod") {
        Run(WriteMod({{spelling, texture, txd}}, seed, modName), windows);
        ASSERT_TRUE(error.empty()) << error;
    }

    // The game as it was before any run, without a journal.
    void ResetGame() {
        fs::remove_all(game);
        for (const auto& [path, bytes] : original) {
            fs::create_directories((game / path).parent_path());
            test::WriteFileBytes(game / path, bytes);
        }
    }

    TUndoOutcome Undo() { return TUndo(windows, game.string()).UndoRuns(true, false); }
    std::vector<TJournalRun> Runs() { return ReadJournals(windows, game.string()); }

    test::TempDir dir;
    fs::path game;
    FileMap original;
    WindowsLikeFileSystem windows;
    test::RecordingLog log;
    TRunSummary summary;
    std::string error;  // that left the last run
};

struct SpellingCase {
    const char* name;
    const char* spelling;  // as the manifest names the game file
    const char* texture;
    // The TXD as the record names it: a lone TXD's one entry is named as the
    // record spells the file.
    const char* txd;
    const char* journaled;  // the canonical name the journal keeps
    const char* changed;    // the file written, relative to the game folder
};
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }


class Spellings : public WindowsRulesRun, public ::testing::WithParamInterface<std::tuple<SpellingCase, const char*>> {
protected:
    void SetUp() override { MakeGame(std::get<1>(GetParam())); }
    const SpellingCase& Case() const { return std::get<0>(GetParam()); }
};

// The record reaches its file, the journal keeps the name the disk has
// (a short name becomes the long one), and undo gives the original back.
TEST_P(Spellings, ApplyToTheOneFileAndUndoToTheOriginal) {
    Apply(Case().spelling, Case().texture, 10, Case().txd);
    EXPECT_EQ(summary.TexturesWritten, 1) << log.Text();
    EXPECT_TRUE(summary.Errors.empty());
    const FileMap patched = GameFiles();
    ASSERT_NE(patched.at(Case().changed), original.at(Case().changed));
    for (const auto& [path, bytes] : original) {
        if (path != Case().changed) {
            EXPECT_EQ(patched.at(path), bytes) << path;
        }
    }

    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].Ranges.size(), 1u);
    EXPECT_EQ(runs[0].Ranges[0].Path, Case().journaled);

    const TUndoOutcome undone = Undo();
    EXPECT_TRUE(undone.Complete()) << ::testing::PrintToString(undone.Lines);
    EXPECT_EQ(undone.RunsUndone, 1);
    EXPECT_EQ(GameFiles(), original);
}

const SpellingCase kSpellingCases[] = {
    {"as_on_disk", "fonts.txd", "font1", "fonts.txd", "fonts.txd", "fonts.txd"},
    {"upper_case", "FONTS.TXD", "font1", "FONTS.TXD", "fonts.txd", "fonts.txd"},
    {"archive_upper_case", "MODELS\\GTA3.DIR", "road", "generic.txd", "models\\gta3.img", "models/gta3.img"},
    {"folder_trailing_dot", "models.\\gta3.dir", "road", "generic.txd", "models\\gta3.img", "models/gta3.img"},
    {"folder_any_case_trailing_dot", "long textures.\\Wide Screen.txd", "wide", "Wide Screen.txd",
     "Long Textures\\Wide Screen.txd", "Long Textures/Wide Screen.txd"},
    {"short_folder", "LONGTE~1\\Wide Screen.txd", "wide", "Wide Screen.txd", "Long Textures\\Wide Screen.txd",
     "Long Textures/Wide Screen.txd"},
    {"short_names", "longte~1\\widesc~1.txd", "wide", "widesc~1.txd", "Long Textures\\Wide Screen.txd",
     "Long Textures/Wide Screen.txd"},
    {"latin1_upper_case", "TXD\\\xC3\x89" "CRAN.TXD", "radar", "\xC3\x89" "CRAN.TXD", "txd\\\xC3\xA9" "cran.txd",
     "txd/\xC3\xA9" "cran.txd"},
    {"found_in_txd_folder", "\xC3\x89" "cran.txd", "radar", "\xC3\x89" "cran.txd", "txd\\\xC3\xA9" "cran.txd",
     "txd/\xC3\xA9" "cran.txd"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Spellings,
                         ::testing::Combine(::testing::ValuesIn(kSpellingCases), ::testing::Values("gta3", kEdition)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::string(std::get<1>(info.param)) == "gta3" ? "" : "_in_edition_folder");
                         });

struct RefusedRecord {
    const char* name;
    const char* spelling;
    const char* line;  // the log line that tells it, up to the name
};
void PrintTo(const RefusedRecord& c, std::ostream* os) { *os << c.name; }


class RefusedNames : public WindowsRulesRun, public ::testing::WithParamInterface<RefusedRecord> {
protected:
    void SetUp() override { MakeGame(kEdition); }
};

// A record naming a device is refused as a game file that cannot be opened:
// nothing is read from or written to the device, nor anything else. So is a
// file name ending in dots or spaces: Windows opens the file without them,
// but its extension is no ".txd" to the run, which takes it for an IMG
// directory whose archive is not there.
TEST_P(RefusedNames, InAManifestWriteNothing) {
    Apply(GetParam().spelling, "font1", 10, "fonts.txd");
    EXPECT_EQ(summary.TexturesWritten, 0) << log.Text();
    EXPECT_NE(log.Text().find(std::string("\n") + GetParam().line), std::string::npos) << log.Text();
    EXPECT_EQ(GameFiles(), original);
    for (const TJournalRun& run : Runs()) EXPECT_TRUE(run.Ranges.empty());
}

const RefusedRecord kRefusedRecords[] = {
    {"con", "CON", "Cannot find con\n"},
    {"nul_txd", "nul.txd", "Cannot find nul.txd\n"},
    {"com1_any_case", "Com1.txd", "Cannot find com1.txd\n"},
    {"lpt1", "LPT1", "Cannot find lpt1\n"},
    {"aux_space_before_dot", "aux .txd", "Cannot find aux .txd\n"},
    {"in_a_folder", "models\\CON.dir", "Cannot find models\\con.dir\n"},
    {"device_with_trailing_dot", "txd\\PRN.txd.", "Cannot find txd\\prn.txd.\n"},
    {"lone_txd_trailing_dot", "fonts.txd.", "Error parsing fonts.txd.\n"},
    {"lone_txd_trailing_dots_and_spaces", "Fonts.Txd . .", "Error parsing Fonts.Txd . .\n"},
    {"archive_trailing_dot", "models\\gta3.dir.", "Error parsing models\\gta3.dir.\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusedNames, ::testing::ValuesIn(kRefusedRecords),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowsGame : public WindowsRulesRun {
protected:
    void SetUp() override { MakeGame(kEdition); }
};

// A game file another program holds is told as in use, under whatever name
// the record and the other program use; nothing is written.
TEST_F(WindowsGame, ApplyReportsAGameFileHeldByAnotherProgramInUse) {
    windows.Hold((game / "FONTS.TXD").string());
    Apply("fonts.txd", "font1", 10);
    EXPECT_EQ(summary.TexturesWritten, 0) << log.Text();
    EXPECT_EQ(summary.GameFilesInUse, 1) << log.Text();
    EXPECT_EQ(GameFiles(), original);

    windows.Release((game / "fonts.txd").string());
    windows.Hold((game / "models/gta3.img").string());
    Apply("Models\\GTA3.dir", "road", 11, "", "archive.GTA3_Mod");
    EXPECT_EQ(summary.TexturesWritten, 0) << log.Text();
    EXPECT_EQ(summary.GameFilesInUse, 1) << log.Text();
    EXPECT_EQ(GameFiles(), original);
}

// Undo leaves a file another program holds as it is and says it could not
// finish; once the file is free, undo gives the original back.
TEST_F(WindowsGame, UndoLeavesAHeldGameFileAndFinishesOnceItIsFree) {
    Apply("FONTS.TXD", "font1", 10);
    ASSERT_EQ(summary.TexturesWritten, 1) << log.Text();
    const FileMap patched = GameFiles();

    windows.Hold((game / "fonts.txd").string());
    const TUndoOutcome refused = Undo();
    EXPECT_FALSE(refused.Complete()) << ::testing::PrintToString(refused.Lines);
    EXPECT_EQ(refused.RunsUndone, 0);
    EXPECT_EQ(GameFiles().at("fonts.txd"), patched.at("fonts.txd"));

    windows.Release((game / "fonts.txd").string());
    const TUndoOutcome undone = Undo();
    EXPECT_TRUE(undone.Complete()) << ::testing::PrintToString(undone.Lines);
    EXPECT_EQ(GameFiles(), original);
}

// The game, running, holds its texture cache: the textures are written, the
// cache file it holds stays where it is (the run says so), the others move
// into the journal, and undo gives every file back.
TEST_F(WindowsGame, ACacheFileTheGameHoldsStaysAndUndoGivesEveryFileBack) {
    test::WriteFileBytes(game / "models/txd.img", Bytes(300, 0x11));
    test::WriteFileBytes(game / "models/txd.dir", Bytes(64, 0x22));
    fs::create_directories(game / "data");
    test::WriteFileBytes(game / "data/CAPS.DAT", Bytes(100, 0x33));
    original = GameFiles();
    windows.Hold((game / "MODELS/TXD.IMG").string());

    Apply("models\\gta3.dir", "road", 10);
    EXPECT_EQ(summary.TexturesWritten, 1) << log.Text();
    ASSERT_EQ(summary.Errors.size(), 1u);
    EXPECT_NE(summary.Errors[0].find("txd.img could not be moved"), std::string::npos) << summary.Errors[0];
    const FileMap patched = GameFiles();
    EXPECT_TRUE(patched.contains("models/txd.img"));
    EXPECT_FALSE(patched.contains("models/txd.dir"));
    EXPECT_FALSE(patched.contains("data/CAPS.DAT"));

    const TUndoOutcome undone = Undo();
    EXPECT_TRUE(undone.Complete()) << ::testing::PrintToString(undone.Lines);
    EXPECT_EQ(GameFiles(), original);
}

// The journal folder under its short name is no way into it for a mod.
TEST_F(WindowsGame, TheJournalFolderByItsShortNameIsNoGameFile) {
    Apply("fonts.txd", "font1", 10);
    ASSERT_EQ(summary.TexturesWritten, 1);
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const Bytes journal = test::ReadFileBytes(game / kJournalFolder / runs[0].FileName);
    TGameFolder folder(windows, game.string());
    EXPECT_THROW(folder.OpenGameFile("GTA3PA~1\\" + runs[0].FileName, TFileMode::ReadDenyWrite), EFOpenError);
    EXPECT_EQ(test::ReadFileBytes(game / kJournalFolder / runs[0].FileName), journal);
}

// Each file operation of a run that reaches its files by short names, other
// letter cases and a folder name outside ASCII fails in turn; undo then gives
// the original back every time.
TEST_F(WindowsGame, FaultAtEveryStepOfARunThroughWindowsNamesIsUndone) {
    const std::string modPath = WriteMod({{"longte~1\\widesc~1.txd", "wide", "widesc~1.txd"},
                                          {"MODELS\\GTA3.DIR", "road", ""},
                                          {"TXD\\\xC3\x89" "CRAN.TXD", "radar", "\xC3\x89" "CRAN.TXD"},
                                          {"Fonts.TXD", "font1", "Fonts.TXD"}},
                                         10, "mod.GTA3_Mod");
    test::FaultyFileSystem counting(0, windows);
    Run(modPath, counting);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(summary.TexturesWritten, 4) << log.Text();
    const int steps = counting.Operations();
    ASSERT_GT(steps, 20);
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        ResetGame();
        test::FaultyFileSystem faulty(n, windows);
        Run(modPath, faulty);
        ASSERT_TRUE(faulty.Fired());
        const TUndoOutcome undone = Undo();
        EXPECT_TRUE(undone.Complete()) << ::testing::PrintToString(undone.Lines);
        EXPECT_EQ(GameFiles(), original);
    }
}

}  // namespace
}  // namespace gta3

#endif  // !defined(_WIN32)
