// The game folder's own door: every game file a run or an undo opens is
// resolved beneath the game folder (a link leading out is refused, one
// staying inside followed), is never a file of the journal folder, and has
// one name however a mod or a journal spells it.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Apply.h"
#include "GameFolder.h"
#include "ImgWriter.h"
#include "JournalBuilder.h"
#include "ManifestWriter.h"
#include "PatchTestUtil.h"
#include "TempDir.h"
#include "TxdWriter.h"
#include "Undo.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::JournalBuilder;

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

bool AnyLineHas(const TUndoOutcome& outcome, const std::string& part) {
    return std::any_of(outcome.Lines.begin(), outcome.Lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A game folder: models/gta3.dir + .img holding generic.txd (road), a lone
// fonts.txd (100 bytes of 0x01), and a file outside it that nothing may reach.
class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TxdWriter generic;
        generic.Add(test::Texture32("road", 8, 8, 1));
        test::ImgWriter img;
        img.Add("generic.txd", generic.Build());
        fs::create_directories(Game() / "models");
        img.WriteTo((Game() / "models/gta3.dir").string());
        dir.Write("game/fonts.txd", Filled(100, 1));
        dir.Write("outside/victim.txt", Filled(20, 9));
        fs::create_directories(Journals());
        original = dir.Read("game/models/gta3.img");
    }
    fs::path Game() const { return dir.Path() / "game"; }
    fs::path Journals() const { return Game() / kJournalFolder; }
    void Plant(const JournalBuilder& journal, const std::string& name = "run-000001.journal") const {
        test::WriteFileBytes(Journals() / name, journal.Data());
    }
    TUndoOutcome Undo(bool all = true) const { return TUndo(DiskFileSystem(), Game().string()).UndoRuns(all, false); }
    std::vector<TJournalRun> Runs() const { return ReadJournals(DiskFileSystem(), Game().string()); }

    // Applies a mod of one replacement of road (seed `seed`) per name in
    // `spellings`, each record naming the archive so.
    std::string Apply(const std::vector<std::string>& spellings, uint32_t seed) {
        test::ArchiveWriter mod;
        test::ManifestWriter manifest;
        for (size_t i = 0; i < spellings.size(); ++i) {
            std::string entry = std::to_string(i);
            entry.insert(0, 1, 'r');  // not "r" + ...: g++ 12 misreads that (-Wrestrict)
            mod.Add(entry, test::Texture32("road", 8, 8, seed + static_cast<uint32_t>(i)).BuildReplacement());
            manifest.Add(spellings[i], "generic.txd", "road", entry, 32);
        }
        manifest.AddTo(mod);
        std::string modName = std::to_string(seed);
        modName.insert(0, "mod");
        const std::string modPath = (dir.Path() / (modName + ".GTA3_Mod")).string();
        mod.WriteTo(modPath);
        log = {};
        request = {};
        request.ModPath = modPath;
        request.BaseFolder = Game().string();
        summary = gta3::Apply(request, log);
        return log.Text();
    }

    test::TempDir dir;
    Bytes original;  // models/gta3.img before any run
    test::RecordingLog log;
    TApplyRequest request;
    TRunSummary summary;
};

// ---------------------------------------------------------------------------
// One file, one name.

TEST_F(GameFolderTest, NamesAreMadeCanonical) {
    const TGameFolder game(DiskFileSystem(), Game().string());
    for (const char* name : {"models\\gta3.dir", ".\\models\\gta3.dir", "txd\\..\\models\\gta3.dir", "models//gta3.dir",
                             "models/./gta3.dir", "MODELS\\GTA3.DIR", "Models\\Gta3.Dir"})
        EXPECT_EQ(game.Canonical(name), "models\\gta3.dir") << name;
    EXPECT_EQ(game.Canonical("..\\txd\\hud.txd"), "..\\txd\\hud.txd");
    EXPECT_EQ(game.Canonical("models\\missing\\..\\NEW.TXD"), "models\\NEW.TXD");
    for (const char* name : {"..\\..\\x.txd", "..\\outside\\x.txd", "models\\..\\..\\x.txd", "\\x.txd", "."}) {
        try {
            game.Canonical(name);
            ADD_FAILURE() << name << " was given a name";
        } catch (const EFOpenError& error) {
            EXPECT_NE(std::string(error.what()).find("leads outside the game folder"), std::string::npos) << name;
        }
    }
}

struct SpellingCase {
    const char* name;
    const char* spelling;
};

class TwoSpellings : public GameFolderTest, public ::testing::WithParamInterface<SpellingCase> {};

// Records naming one archive two ways are journaled under one name, and undo
// puts the original back (it once opened the file twice, under its own lock).
TEST_P(TwoSpellings, InOneModAreOneFileAndUndoToTheOriginal) {
    Apply({"models\\gta3.dir", GetParam().spelling}, 10);
    EXPECT_EQ(summary.TexturesWritten, 2) << log.Text();
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].Files.size(), 1u);
    EXPECT_EQ(runs[0].Files[0].Path, "models\\gta3.img");
    for (const TJournalRange& range : runs[0].Ranges) EXPECT_EQ(range.Path, "models\\gta3.img");

    const TUndoOutcome undone = Undo();
    EXPECT_TRUE(undone.Complete()) << ::testing::PrintToString(undone.Lines);
    EXPECT_EQ(undone.RunsUndone, 1);
    EXPECT_EQ(dir.Read("game/models/gta3.img"), original);
}

// Run 2 writes the texture of run 1 under another spelling: the conflict is
// told, taking back run 1 leaves the texture to run 2, and undoing both
// gives the original.
TEST_P(TwoSpellings, ALaterRunUnderAnotherSpellingConflicts) {
    Apply({"models\\gta3.dir"}, 20);
    const Bytes afterOne = dir.Read("game/models/gta3.img");
    Apply({GetParam().spelling}, 30);
    const Bytes afterTwo = dir.Read("game/models/gta3.img");
    ASSERT_NE(afterTwo, afterOne);
    const std::vector<TRunConflict> conflicts = RunConflicts(request, summary);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(ConflictLine(conflicts[0]).rfind("overwrites 1 texture of run 1 (mod20.GTA3_Mod, ", 0), 0u)
        << ConflictLine(conflicts[0]);

    const TUndoOutcome first = TUndo(DiskFileSystem(), Game().string()).UndoRunNumbered(1, false);
    EXPECT_TRUE(first.Complete()) << ::testing::PrintToString(first.Lines);
    EXPECT_EQ(first.KeptBy.at(2), 1);
    EXPECT_EQ(dir.Read("game/models/gta3.img"), afterTwo);
    const TUndoOutcome rest = Undo();
    EXPECT_TRUE(rest.Complete()) << ::testing::PrintToString(rest.Lines);
    EXPECT_EQ(dir.Read("game/models/gta3.img"), original);
}

const SpellingCase kSpellings[] = {
    {"dot", ".\\models\\gta3.dir"},
    {"parent", "txd\\..\\models\\gta3.dir"},
    {"forward_slashes", "./models//gta3.dir"},
    {"letter_case", "MODELS\\GTA3.DIR"},
};
INSTANTIATE_TEST_SUITE_P(Cases, TwoSpellings, ::testing::ValuesIn(kSpellings),
                         [](const auto& info) { return std::string(info.param.name); });

// Journals of earlier versions kept the names as the run spelled them: they
// are read under the one canonical name, and undo takes every range back.
TEST_F(GameFolderTest, EarlierJournalsAreReadUnderOneName) {
    JournalBuilder journal;
    journal.Start();
    const char* spellings[] = {"fonts.txd", ".\\fonts.txd", "FONTS.TXD", "models/../fonts.txd"};
    for (int i = 0; i < 4; ++i) journal.Range(spellings[i], i * 10, 100, Filled(4, static_cast<uint8_t>(20 + i)), Filled(4, 1));
    journal.End(4);
    Plant(journal);
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_FALSE(runs[0].Damaged()) << runs[0].Damage;
    ASSERT_EQ(runs[0].Files.size(), 1u);
    for (const TJournalRange& range : runs[0].Ranges) EXPECT_EQ(range.Path, "fonts.txd");

    const TUndoOutcome undone = Undo();
    EXPECT_TRUE(undone.Complete()) << ::testing::PrintToString(undone.Lines);
    Bytes expected = Filled(100, 1);
    for (int i = 0; i < 4; ++i) std::fill_n(expected.begin() + i * 10, 4, static_cast<uint8_t>(20 + i));
    EXPECT_EQ(dir.Read("game/fonts.txd"), expected);
}

// ---------------------------------------------------------------------------
// Nothing outside the game folder, through links too.

#if !defined(_WIN32)
struct LinkCase {
    const char* name;
    const char* rangePath;
    // Makes the link (game, outside) and gives the current folder to run in.
    std::function<fs::path(const fs::path&, const fs::path&)> make;
};

class LinkOutside : public GameFolderTest, public ::testing::WithParamInterface<LinkCase> {};

// An interrupted range whose file is reached through a link leading out of
// the game: undo leaves it alone and says why; the file outside keeps its
// bytes (it once received the journal's).
TEST_P(LinkOutside, IsNeverWrittenByUndo) {
    const fs::path outside = dir.Path() / "outside";
    test::CurrentFolderGuard folder;
    fs::current_path(GetParam().make(Game(), outside));
    JournalBuilder journal;
    journal.Start().Range(GetParam().rangePath, 0, 20, Filled(20, 5), Filled(20, 9));  // no End: interrupted
    Plant(journal);

    const TUndoOutcome outcome = Undo();
    EXPECT_EQ(outcome.RunsUndone, 0);
    EXPECT_FALSE(outcome.Complete());
    EXPECT_TRUE(AnyLineHas(outcome, "leads outside the game folder")) << ::testing::PrintToString(outcome.Lines);
    EXPECT_EQ(dir.Read("outside/victim.txt"), Filled(20, 9));
}

const LinkCase kLinksOutside[] = {
    {"absolute_link", "models/gta3.img",
     [](const fs::path& game, const fs::path& outside) {
         fs::remove(game / "models/gta3.img");
         fs::create_symlink(outside / "victim.txt", game / "models/gta3.img");
         return game;
     }},
    {"relative_link", "models/gta3.img",
     [](const fs::path& game, const fs::path&) {
         fs::remove(game / "models/gta3.img");
         fs::create_symlink("../../outside/victim.txt", game / "models/gta3.img");
         return game;
     }},
    {"through_the_current_folder", "models\\gta3.img",
     [](const fs::path& game, const fs::path& outside) {
         fs::remove(game / "models/gta3.img");
         fs::create_symlink("/proc/self/cwd/victim.txt", game / "models/gta3.img");
         return outside;
     }},
    {"folder_link", "saves\\victim.txt",
     [](const fs::path& game, const fs::path& outside) {
         fs::create_directory_symlink(outside, game / "saves");
         return game;
     }},
    {"link_in_a_link", "models\\a.img",
     [](const fs::path& game, const fs::path&) {
         fs::create_symlink("b.img", game / "models/a.img");
         fs::create_symlink("../../outside/victim.txt", game / "models/b.img");
         return game;
     }},
};
INSTANTIATE_TEST_SUITE_P(Cases, LinkOutside, ::testing::ValuesIn(kLinksOutside),
                         [](const auto& info) { return std::string(info.param.name); });

// A link inside the game that stays inside is followed, relative or
// absolute, also a chain of them.
TEST_F(GameFolderTest, ALinkThatStaysInsideIsFollowed) {
    dir.Write("game/data/a.dat", Filled(30, 1));
    dir.Write("game/data/b.dat", Filled(30, 1));
    fs::create_symlink("../fonts.txd", Game() / "models/relative.txd");
    fs::create_symlink(Game() / "data/a.dat", Game() / "models/absolute.dat");
    fs::create_symlink("../models/hop.dat", Game() / "data/chain.dat");
    fs::create_symlink("../data/./b.dat", Game() / "models/hop.dat");
    JournalBuilder journal;
    journal.Start()
        .Range("models\\relative.txd", 0, 100, Filled(4, 7), Filled(4, 1))
        .Range("models\\absolute.dat", 10, 30, Filled(4, 8), Filled(4, 1))
        .Range("data\\chain.dat", 20, 30, Filled(4, 6), Filled(4, 1))
        .End(3);
    Plant(journal);
    const TUndoOutcome outcome = Undo();
    EXPECT_TRUE(outcome.Complete()) << ::testing::PrintToString(outcome.Lines);
    const auto with = [](size_t size, int64_t at, uint8_t value) {
        Bytes bytes = Filled(size, 1);
        std::fill_n(bytes.begin() + at, 4, value);
        return bytes;
    };
    EXPECT_EQ(dir.Read("game/fonts.txd"), with(100, 0, 7));
    EXPECT_EQ(dir.Read("game/data/a.dat"), with(30, 10, 8));
    EXPECT_EQ(dir.Read("game/data/b.dat"), with(30, 20, 6));
}

// A run does not write through a link that leads out: the file is one that
// cannot be found, with the reason.
TEST_F(GameFolderTest, ApplyFindsNoFileBehindALinkOutside) {
    const Bytes img = dir.Read("game/models/gta3.img");
    dir.Write("outside/gta3.img", img);
    fs::remove(Game() / "models/gta3.img");
    fs::create_symlink(dir.Path() / "outside/gta3.img", Game() / "models/gta3.img");
    Apply({"models\\gta3.dir"}, 40);
    EXPECT_NE(log.Text().find("Cannot find models\\gta3.dir\n"), std::string::npos) << log.Text();
    EXPECT_TRUE(std::any_of(log.reasons.begin(), log.reasons.end(), [](const std::string& reason) {
        return reason.find("leads outside the game folder") != std::string::npos;
    })) << ::testing::PrintToString(log.reasons);
    EXPECT_EQ(summary.TexturesWritten, 0);
    EXPECT_EQ(dir.Read("outside/gta3.img"), img);
}

#endif

// A range's file is never a journal, whatever name reaches it: a link
// inside the game, a hard link, a folder link. Judged by identity; the
// journal keeps its bytes.
struct JournalAliasCase {
    const char* name;
    const char* rangePath;
    std::function<void(const fs::path& game, const fs::path& journal)> make;
};

class JournalAlias : public GameFolderTest, public ::testing::WithParamInterface<JournalAliasCase> {};

TEST_P(JournalAlias, IsNeverARangesFile) {
    // Run 2 was interrupted before it wrote anything: undo passes it over and
    // does not hold its journal, which is only a header. Run 1's range has
    // the length of that journal, so that only the identity tells them
    // apart; a version-1 run cut short puts back a range that holds neither
    // its old nor its new bytes.
    const JournalBuilder other;
    Plant(other, "run-000002.journal");
    const fs::path journal = Journals() / "run-000002.journal";
    JournalBuilder run;
    run.Start().Range(GetParam().rangePath, 0, static_cast<int64_t>(other.Data().size()), Filled(8, 0xEE), Filled(8, 0xAB));
    Plant(run);
    GetParam().make(Game(), journal);

    const TUndoOutcome outcome = Undo();
    EXPECT_FALSE(outcome.Complete());
    EXPECT_TRUE(AnyLineHas(outcome, "lies in gta3patch-undo")) << ::testing::PrintToString(outcome.Lines);
    EXPECT_EQ(test::ReadFileBytes(journal), other.Data());
}

const JournalAliasCase kJournalAliases[] = {
    {"hard_link", "models\\run.img",
     [](const fs::path& game, const fs::path& journal) { fs::create_hard_link(journal, game / "models/run.img"); }},
#if !defined(_WIN32)
    {"link_inside", "models\\run.img",
     [](const fs::path& game, const fs::path&) { fs::create_symlink("../gta3patch-undo/run-000002.journal", game / "models/run.img"); }},
    {"folder_link", "saves\\run-000002.journal",
     [](const fs::path& game, const fs::path&) { fs::create_directory_symlink("gta3patch-undo", game / "saves"); }},
#endif
};
INSTANTIATE_TEST_SUITE_P(Cases, JournalAlias, ::testing::ValuesIn(kJournalAliases),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(_WIN32)
// The journal folder by its short 8.3 name, which the system makes up (under
// Wine "GTA3~XQN", say, not "GTA3PA~1"): the name check lets it pass, the
// identity does not.
TEST_F(GameFolderTest, TheJournalFolderByItsShortNameIsNoGameFile) {
    const JournalBuilder other;
    Plant(other, "run-000002.journal");
    char shortPath[MAX_PATH] = {};
    const DWORD length = ::GetShortPathNameA(Journals().string().c_str(), shortPath, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    const std::string shortName = fs::path(shortPath).filename().string();
    if (shortName == kJournalFolder) GTEST_SKIP() << "the file system keeps no short names";
    JournalBuilder run;
    run.Start().Range(shortName + "\\run-000002.journal", 0, static_cast<int64_t>(other.Data().size()),
                      Filled(8, 0xEE), Filled(8, 0xAB));
    Plant(run);

    const TUndoOutcome outcome = Undo();
    EXPECT_FALSE(outcome.Complete());
    EXPECT_TRUE(AnyLineHas(outcome, "lies in gta3patch-undo")) << ::testing::PrintToString(outcome.Lines);
    EXPECT_EQ(test::ReadFileBytes(Journals() / "run-000002.journal"), other.Data());
}
#endif

}  // namespace
}  // namespace gta3
