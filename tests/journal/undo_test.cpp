// The undo journal from both sides: runs that keep it (also when the file
// layer fails at any step), and undo putting every byte back.
#include "History.h"
#include "Undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "ByteOrder.h"
#include "FaultyFileSystem.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "PatchTestUtil.h"
#include "Apply.h"
#include "RunDetails.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

using test::Bytes;
using test::FaultyFileSystem;
using test::FsOp;
using FileMap = std::map<std::string, Bytes>;

// Every file under `root` but the journal, by path relative to it ("/"
// between folders on every system).
FileMap GameFiles(const std::filesystem::path& root) {
    FileMap files;
    for (auto entry = std::filesystem::recursive_directory_iterator(root);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->is_directory() && entry->path().filename() == kJournalFolder) entry.disable_recursion_pending();
        if (entry->is_regular_file())
            files[std::filesystem::relative(entry->path(), root).generic_string()] =
                test::ReadFileBytes(entry->path());
    }
    return files;
}

// Each kind of `kinds` was among the failed operations `failed`.
void ExpectFailedEveryKind(const std::set<FsOp>& failed, std::initializer_list<FsOp> kinds) {
    for (const FsOp kind : kinds) EXPECT_TRUE(failed.contains(kind)) << "no " << test::FsOpName(kind) << " failed";
}

// A game folder with three groups (an IMG archive of two TXDs, two lone
// TXDs), the game's texture cache, and a mod writing five textures.
class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TxdWriter generic, other, hud, fonts;
        generic.Add(test::Texture32("road", 8, 8, 1));
        generic.Add(test::Texture16("kerb", 8, 8, 2));
        other.Add(test::PalettedTexture("other", 16, 4, 3));
        test::ImgWriter img;
        img.Add("generic.txd", generic.Build());
        img.Add("car.dff", Bytes(3000, 0xCC));
        img.Add("b.txd", other.Build());
        std::filesystem::create_directories(Game() / "models");
        img.WriteTo((Game() / "models/gta3.dir").string());
        hud.Add(test::Texture16("radar", 4, 4, 4));
        fonts.Add(test::Texture16("font1", 8, 4, 5));
        dir.Write("gta3/txd/hud.txd", hud.Build());
        dir.Write("gta3/fonts.txd", fonts.Build());
        dir.Write("gta3/models/txd.img", Bytes(5000, 0x11));
        dir.Write("gta3/models/txd.dir", Bytes(64, 0x22));
        dir.Write("gta3/data/CAPS.DAT", Bytes(100, 0x33));

        mod.Add("r1", test::Texture32("road", 8, 8, 11).BuildReplacement(), 1);
        mod.Add("r2", test::Texture16("kerb", 8, 8, 12).BuildReplacement());
        mod.Add("r3", test::PalettedTexture("other", 16, 4, 13).BuildReplacement(), 1);
        mod.Add("h1", test::Texture16("radar", 4, 4, 14).BuildReplacement());
        mod.Add("f1", test::Texture16("font1", 8, 4, 15).BuildReplacement());
        mod.Add("f2", test::Texture16("font1", 8, 4, 16).BuildReplacement());
        manifest.Add("models\\gta3.dir", "generic.txd", "road", "r1", 32);
        manifest.Add("txd\\hud.txd", "hud.txd", "radar", "h1", 16);
        manifest.Add("models\\gta3.dir", "generic.txd", "kerb", "r2", 16);
        manifest.Add("fonts.txd", "fonts.txd", "font1", "f1", 16);
        manifest.Add("models\\gta3.dir", "b.txd", "other", "r3", 8);
        manifest.Add("fonts.txd", "fonts.txd", "font1", "f2", 16);  // the same texture again
        manifest.Add("models\\gta3.dir", "b.txd", "nothere", "r3", 8);
        WriteMod();
        original = GameFiles(Game());
    }

    void WriteMod() {
        test::ArchiveWriter withManifest = mod;
        manifest.AddTo(withManifest);
        withManifest.WriteTo((dir.Path() / "mod.GTA3_Mod").string());
    }

    std::filesystem::path Game() const { return dir.Path() / "gta3"; }

    // One run; gives the log. Errors that leave the run are kept in `error`.
    std::string Run(TFileSystem& fs, TRunOptions options = {}) {
        log = {};
        TApplyRequest request;
        request.ModPath = modFile.empty() ? (dir.Path() / "mod.GTA3_Mod").string() : modFile;
        request.BaseFolder = Game().string();
        request.Options = std::move(options);
        request.Files = &fs;
        error.clear();
        summary = {};
        try {
            summary = Apply(request, log);
        } catch (const std::exception& e) {
            error = e.what();
        }
        return log.Text();
    }
    std::string Run(TRunOptions options = {}) { return Run(DiskFileSystem(), std::move(options)); }

    TUndoOutcome Undo(bool all = false, bool force = false, TFileSystem& fs = DiskFileSystem()) {
        return TUndo(fs, Game().string()).UndoRuns(all, force);
    }
    std::vector<TJournalRun> Runs() { return ReadJournals(DiskFileSystem(), Game().string()); }

    // A game of the fixture's files and `txd` as txd/NAME, and a mod of
    // `entries` (stored) and `records` alone.
    void UseGameAndMod(const std::string& name, const Bytes& txd, const std::vector<std::pair<std::string, Bytes>>& entries,
                       const test::ManifestWriter& records) {
        dir.Write("gta3/txd/" + name, txd);
        original = GameFiles(Game());
        mod = {};
        for (const auto& [entry, bytes] : entries) mod.Add(entry, bytes);
        manifest = records;
        WriteMod();
    }

    // The file layer fails at each step of a run in turn. The run never
    // reports success it did not have, and undo then puts back every byte.
    // Keeps the kinds of operations failed in `failedKinds`.
    void ExpectEveryFaultUndone(const std::string& fullLog, const TRunOptions& options = {}) {
        FaultyFileSystem counting(0);
        EXPECT_EQ(Run(counting, options), fullLog);
        const FileMap patched = GameFiles(Game());
        const int steps = counting.Operations();
        ASSERT_GT(steps, 20);

        failedKinds.clear();
        for (int n = 1; n <= steps; ++n) {
            SCOPED_TRACE("failing operation " + std::to_string(n));
            ResetGame();
            std::filesystem::remove_all(Game() / kJournalFolder);
            FaultyFileSystem faulty(n);
            const std::string log = Run(faulty, options);
            ASSERT_TRUE(faulty.Fired());
            failedKinds.insert(*faulty.FailedKind());
            // A run called successful did what its log says: every " - OK!" is
            // a texture in place (a failed read that was read again is no failure).
            const bool success = error.empty() && summary.WritesFailed == 0 && summary.Errors.empty();
            if (success) {
                size_t ok = 0;
                for (size_t at = 0; (at = log.find(" - OK!", at)) != std::string::npos; ++at) ++ok;
                EXPECT_EQ(static_cast<int>(ok), summary.TexturesWritten);
                // A look that fails answers as the system does when it
                // cannot tell: no such file. A texture-cache file the run
                // then does not see stays where it is.
                if (log == fullLog && faulty.FailedKind() != FsOp::Look) {
                    EXPECT_EQ(GameFiles(Game()), patched);
                }
            }

            const TUndoOutcome undone = Undo(true);
            EXPECT_TRUE(undone.Complete()) << ::testing::PrintToString(undone.Lines);
            EXPECT_EQ(GameFiles(Game()), original);
        }
        // Every door of a run was failed: the mod opened and read, the
        // indexes' reads, the lock and the journal, the existence and
        // identity checks.
        ExpectFailedEveryKind(failedKinds, {FsOp::Open, FsOp::Read, FsOp::Write, FsOp::Flush, FsOp::MakeFolder,
                                            FsOp::Identity, FsOp::FileKey, FsOp::List, FsOp::Look, FsOp::Close});
    }

    void ResetGame() {
        std::filesystem::remove_all(Game());
        for (const auto& [path, bytes] : original) dir.Write("gta3/" + path, bytes);
    }

    test::TempDir dir;
    test::ArchiveWriter mod;
    test::ManifestWriter manifest;
    FileMap original;
    std::string modFile;     // the mod a run applies; empty: mod.GTA3_Mod
    test::RecordingLog log;  // of the last run
    std::string error;
    TRunSummary summary;
    std::set<FsOp> failedKinds;  // by the last ExpectEveryFaultUndone
};

constexpr const char* kFullLog =
    "Let's start modding :)\n"
    "Indexing fonts.txd\n"
    "Parsed 1 texture\n"
    "Check OK, Injecting fonts.txd/font1  - OK!\n"
    "Check OK, Injecting fonts.txd/font1  - OK!\n"
    "Indexing models\\gta3.dir\n"
    "Parsed 3 textures\n"
    "Check OK, Injecting generic.txd/road  - OK!\n"
    "Check OK, Injecting generic.txd/kerb  - OK!\n"
    "Check OK, Injecting b.txd/other  - OK!\n"
    "--> Skipping:  not found : b.txd/nothere\n"
    "Indexing txd\\hud.txd\n"
    "Parsed 1 texture\n"
    "Check OK, Injecting hud.txd/radar  - OK!\n";

// The mod's hash is read a piece at a time beside the run: a mod of many
// pieces (an extra stored entry of 6 MB that no record names), in batches of
// one write each, still gets the hash of its whole file.
TEST_F(UndoTest, TheStartEntryHoldsTheHashOfAModOfManyPieces) {
    Bytes filler(6 << 20);
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
    mod.Add("filler", filler);
    WriteMod();
    TRunOptions options;
    options.BatchBytes = 1;
    EXPECT_EQ(Run(options), kFullLog);
    const Bytes modBytes = test::ReadFileBytes(dir.Path() / "mod.GTA3_Mod");
    ASSERT_GT(modBytes.size(), filler.size());
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].ModHash, Sha256(modBytes.data(), modBytes.size()));
    EXPECT_TRUE(Undo().Complete());
    EXPECT_EQ(GameFiles(Game()), original);
}

TEST_F(UndoTest, RunKeepsJournalAndUndoPutsEveryByteBack) {
    EXPECT_EQ(Run(), kFullLog);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(summary.TexturesWritten, 6);
    EXPECT_TRUE(summary.Errors.empty());
    const FileMap patched = GameFiles(Game());
    EXPECT_NE(patched, original);
    // The cache went into the journal; the game makes it anew.
    EXPECT_FALSE(patched.contains("models/txd.img"));
    EXPECT_FALSE(patched.contains("data/CAPS.DAT"));
    EXPECT_NE(summary.CacheNote.find("gta3patch-undo"), std::string::npos);

    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].Ended);
    EXPECT_EQ(runs[0].Version, 3u);
    // fonts.txd/font1 written twice, over the same bytes: journaled once,
    // its hash that of the second replacement.
    EXPECT_EQ(runs[0].Ranges.size(), 5u);
    const Bytes second = test::Texture16("font1", 8, 4, 16).BuildReplacement();
    EXPECT_EQ(runs[0].Ranges[0].NewHash, Sha256(second.data(), second.size()));
    EXPECT_EQ(runs[0].CacheFiles.size(), 3u);
    EXPECT_EQ(runs[0].Ranges[0].Path, "fonts.txd");
    // The canonical name: "\\" between folders on every system.
    EXPECT_EQ(runs[0].Ranges[2].Path, "models\\gta3.img");

    const TUndoOutcome undone = Undo();
    EXPECT_TRUE(undone.Complete());
    EXPECT_EQ(undone.RunsUndone, 1);
    EXPECT_EQ(GameFiles(Game()), original);
    EXPECT_TRUE(Runs()[0].Undone);
    EXPECT_TRUE(Undo().NothingToUndo);
    EXPECT_EQ(HistoryLine(Runs()[0]).find("run 1  "), 0u);
    // The mod by its file name and the start of its SHA-256.
    const Bytes modBytes = test::ReadFileBytes(dir.Path() / "mod.GTA3_Mod");
    const TSha256Digest modHash = Sha256(modBytes.data(), modBytes.size());
    EXPECT_EQ(Runs()[0].ModHash, modHash);
    EXPECT_NE(HistoryLine(Runs()[0]).find("mod.GTA3_Mod  sha256 " + HexText(modHash.data(), 6) +
                                          "  6 textures written  undone"),
              std::string::npos)
        << HistoryLine(Runs()[0]);
}

TEST_F(UndoTest, DryRunChecksEverythingAndChangesNothing) {
    const FileMap before = GameFiles(Game());
    std::string expected = kFullLog;
    for (size_t at; (at = expected.find(" - OK!")) != std::string::npos;)
        expected.replace(at, 6, " - not written (dry run)");
    TRunOptions options;
    options.DryRun = true;
    EXPECT_EQ(Run(options), expected);
    EXPECT_EQ(GameFiles(Game()), before);
    EXPECT_FALSE(std::filesystem::exists(Game() / kJournalFolder));
    EXPECT_EQ(summary.TexturesWritten, 0);

    // A read-only game file fails its check as in a real run.
    namespace fs = std::filesystem;
    fs::permissions(Game() / "fonts.txd", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_NE(Run(options).find("Cannot find fonts.txd\n"), std::string::npos);
}

TEST_F(UndoTest, RecordOutcomesInManifestOrder) {
    TRunOptions options;
    options.DryRun = true;
    Run(options);
    const std::map<int, std::string> outcomes(log.outcomes.begin(), log.outcomes.end());
    ASSERT_EQ(outcomes.size(), 7u);
    EXPECT_EQ(outcomes.at(0), "Check OK, Injecting generic.txd/road  - not written (dry run)");
    EXPECT_EQ(outcomes.at(1), "Check OK, Injecting hud.txd/radar  - not written (dry run)");
    EXPECT_EQ(outcomes.at(6), "--> Skipping:  not found : b.txd/nothere");
}

TEST_F(UndoTest, NoUndoAndKeepCache) {
    TRunOptions options;
    options.Journal = false;
    options.KeepCache = true;
    EXPECT_EQ(Run(options), kFullLog);
    EXPECT_FALSE(std::filesystem::exists(Game() / kJournalFolder));
    EXPECT_TRUE(GameFiles(Game()).contains("models/txd.img"));
    EXPECT_TRUE(summary.CacheNote.empty());
}

TEST_F(UndoTest, RunWithoutJournalWritesNothing) {
    dir.Write("gta3/gta3patch-undo", Bytes(1, 0));  // a file where the folder should be
    const std::string log = Run();
    EXPECT_NE(log.find("--> Skipping: no undo journal, not written: fonts.txd/font1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" - OK!"), std::string::npos) << log;
    ASSERT_EQ(summary.Errors.size(), 1u);
    EXPECT_NE(summary.Errors[0].find("cannot be made"), std::string::npos);
    FileMap after = GameFiles(Game());
    after.erase("gta3patch-undo");
    EXPECT_EQ(after, original);
}

TEST_F(UndoTest, ChangedRangeIsLeftAloneUnlessForced) {
    Run();
    const FileMap patched = GameFiles(Game());
    // Something else rewrites one byte of the lone hud.txd after the run.
    Bytes hud = patched.at("txd/hud.txd");
    const std::vector<TJournalRange> ranges = Runs()[0].Ranges;
    hud[static_cast<size_t>(ranges.back().Position) + 120] ^= 0xFF;
    test::WriteFileBytes(Game() / "txd/hud.txd", hud);

    TUndoOutcome refused = Undo();
    EXPECT_EQ(refused.RangesChanged, 1);
    EXPECT_FALSE(refused.Complete());
    FileMap expected = original;
    expected["txd/hud.txd"] = hud;
    EXPECT_EQ(GameFiles(Game()), expected);
    EXPECT_NE(HistoryLine(Runs()[0]).find("partly undone"), std::string::npos);
    // Asked again, it still refuses.
    EXPECT_EQ(Undo().RangesChanged, 1);
    EXPECT_EQ(GameFiles(Game()), expected);

    EXPECT_TRUE(Undo(false, true).Complete());
    EXPECT_EQ(GameFiles(Game()), original);
    EXPECT_TRUE(Runs()[0].Undone);
}

TEST_F(UndoTest, HistoryShowsEachStateAndAllUndoesNewestFirst) {
    Run();
    // A second run over the first, of other textures.
    manifest = {};
    manifest.Add("fonts.txd", "fonts.txd", "font1", "f1", 16);
    WriteMod();
    Run();
    // A third run, cut short: its journal lacks the End entry.
    Run();
    std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    const std::string third = (Game() / kJournalFolder / runs[2].FileName).string();
    std::filesystem::resize_file(third, static_cast<uintmax_t>(runs[2].ValidLength - 1));
    runs = Runs();
    EXPECT_NE(HistoryLine(runs[0]).find("6 textures written  applied"), std::string::npos) << HistoryLine(runs[0]);
    EXPECT_NE(HistoryLine(runs[2]).find("interrupted"), std::string::npos) << HistoryLine(runs[2]);

    EXPECT_EQ(Undo().RunsUndone, 1);
    EXPECT_TRUE(Runs()[2].Undone);
    EXPECT_FALSE(Runs()[1].Undone);
    const TUndoOutcome rest = Undo(true);
    EXPECT_EQ(rest.RunsUndone, 2);
    EXPECT_EQ(GameFiles(Game()), original);
}

// The cache the game makes while mods are applied never comes back: run 1
// moves the original aside, the game makes one from run 1's textures, run 2
// moves that aside, the game makes another. Taking run 1 back under run 2
// brings back no cache; taking run 2 back then, the last one applied, brings
// back the original and drops the one made from run 1's textures.
TEST_F(UndoTest, OnlyTheOriginalCacheComesBack) {
    auto gameMakesCache = [&](uint8_t fill) {
        dir.Write("gta3/models/txd.img", Bytes(5000, fill));
        dir.Write("gta3/models/txd.dir", Bytes(64, fill));
        dir.Write("gta3/data/CAPS.DAT", Bytes(100, fill));
    };
    Run();
    gameMakesCache(0x44);
    Run();
    gameMakesCache(0x55);
    ASSERT_EQ(Runs()[1].CacheFiles.size(), 3u);

    const TUndoOutcome first = TUndo(DiskFileSystem(), Game().string()).UndoRunNumbered(1, false);
    EXPECT_EQ(first.RunsUndone, 1);
    EXPECT_EQ(GameFiles(Game()).at("models/txd.img"), Bytes(5000, 0x55));
    EXPECT_TRUE(Undo().Complete());
    EXPECT_EQ(GameFiles(Game()), original);
    // Nothing of either cache is left in the journal folder.
    for (const auto& entry : std::filesystem::directory_iterator(Game() / kJournalFolder))
        EXPECT_EQ(entry.path().filename().string().find(".cache-"), std::string::npos) << entry.path();
}

// Journals only grow: taking back an interrupted run with a torn tail, a
// middle run (its old bytes handed to the later run over it), then every
// run, leaves each journal's whole entries as they were, byte for byte.
TEST_F(UndoTest, UndoOnlyAppendsToJournals) {
    Run();
    Run();  // the same textures again: run 2 keeps them when run 1 goes
    Run();
    const std::filesystem::path journals = Game() / kJournalFolder;
    std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    // Run 3 killed inside its last entry.
    std::filesystem::resize_file(journals / runs[2].FileName, static_cast<uintmax_t>(runs[2].ValidLength - 3));
    std::map<std::string, Bytes> whole;  // each journal's whole entries
    for (const TJournalRun& run : Runs()) {
        const Bytes bytes = test::ReadFileBytes(journals / run.FileName);
        whole[run.FileName] = Bytes(bytes.begin(), bytes.begin() + run.ValidLength);
    }
    ASSERT_TRUE(Runs()[2].TornTail);
    auto expectOnlyAppended = [&] {
        for (const auto& [name, before] : whole) {
            const Bytes now = test::ReadFileBytes(journals / name);
            ASSERT_GE(now.size(), before.size()) << name;
            EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin())) << name;
        }
    };

    EXPECT_EQ(Undo().RunsUndone, 1);  // run 3, interrupted
    expectOnlyAppended();
    EXPECT_EQ(TUndo(DiskFileSystem(), Game().string()).UndoRunNumbered(1, false).RunsUndone, 1);
    expectOnlyAppended();
    EXPECT_GT(Runs()[1].OldBytes.size(), 0u);
    EXPECT_EQ(Undo(true).RunsUndone, 1);
    expectOnlyAppended();
    EXPECT_EQ(GameFiles(Game()), original);
}

// A journal cut at any byte reads back as the whole entries before the cut.
TEST_F(UndoTest, TornTailIsRecognised) {
    Run();
    const TJournalRun whole = Runs()[0];
    const std::string path = (Game() / kJournalFolder / whole.FileName).string();
    const Bytes bytes = test::ReadFileBytes(path);
    size_t lastRanges = 0;
    for (size_t cut = 16; cut < bytes.size(); cut += 29) {
        test::WriteFileBytes(path, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        const TJournalRun run = ReadJournal(DiskFileSystem(), path);
        EXPECT_FALSE(run.Ended);
        EXPECT_LE(run.ValidLength, static_cast<int64_t>(cut));
        EXPECT_GE(run.Ranges.size(), lastRanges);
        lastRanges = run.Ranges.size();
    }
    // Zeros after the last whole entry: space given to the file before a
    // power cut let its bytes reach the disk.
    Bytes zeroTail(bytes.begin(), bytes.begin() + whole.Ranges[0].OldBytesAt);
    zeroTail.resize(bytes.size() + 5000, 0);
    test::WriteFileBytes(path, zeroTail);
    EXPECT_FALSE(ReadJournal(DiskFileSystem(), path).Damaged());
    // A byte flipped inside the first range, with entries after it: no
    // tail but damage, and undo writes nothing of the run.
    Bytes flipped = bytes;
    flipped[100] ^= 1;
    test::WriteFileBytes(path, flipped);
    const TJournalRun damaged = ReadJournal(DiskFileSystem(), path);
    EXPECT_TRUE(damaged.Damaged());
    EXPECT_NE(HistoryLine(damaged).find("damaged: entry at byte "), std::string::npos) << HistoryLine(damaged);
    const FileMap patched = GameFiles(Game());
    EXPECT_EQ(Undo().RunsDamaged, 1);
    EXPECT_EQ(GameFiles(Game()), patched);
    EXPECT_EQ(test::ReadFileBytes(path), flipped);
    // Killed right after the file was made, or inside its header.
    for (const size_t cut : {size_t{0}, size_t{10}}) {
        test::WriteFileBytes(path, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_FALSE(ReadJournal(DiskFileSystem(), path).Started) << cut;
        EXPECT_TRUE(Undo().NothingToUndo) << cut;
    }
    test::WriteFileBytes(path, Bytes(20, 'x'));
    EXPECT_THROW(ReadJournal(DiskFileSystem(), path), EJournalError);
}

// The file layer fails at each step of a run in turn. The run never reports
// success it did not have, and undo then puts back every byte.
TEST_F(UndoTest, FaultAtEveryStepOfARunIsUndone) {
    ExpectEveryFaultUndone(kFullLog);
    // The texture cache moved into the journal as well.
    EXPECT_TRUE(failedKinds.contains(FsOp::Rename));
}

// The journal writer alone, with ranges larger than what it gathers in
// memory (their old bytes go to the file before the flush), failing at each
// step in turn: what reads back is exactly the batches whose flush
// completed, and the End entry after them where its flush completed.
TEST(JournalWriter, FaultAtEveryStepLeavesTheFlushedBatchesOnly) {
    test::TempDir dir;
    struct TRange {
        std::string Path;
        int64_t Position = 0, TargetLength = 0;
        TSha256Digest NewHash{};
        Bytes OldBytes;
    };
    auto range = [](size_t size, uint8_t seed) {
        TRange r;
        r.Path = "models/gta3.img";
        r.Position = seed * 1000;
        r.TargetLength = 1 << 26;
        r.NewHash.fill(seed);
        r.OldBytes.resize(size);
        for (size_t i = 0; i < size; ++i) r.OldBytes[i] = static_cast<uint8_t>(i * 7 + seed);
        return r;
    };
    const std::vector<std::vector<TRange>> batches = {
        {range(3 << 20, 1), range(100, 2), range(1 << 19, 3)}, {range(5 << 19, 4)}, {range(10, 5)}};
    const std::string base = dir.Path().string();

    // Writes the batches as a patch run does (none after one that failed);
    // gives the batches whose flush completed and whether End did.
    auto write = [&](TFileSystem& fs, size_t& flushed, bool& ended) {
        flushed = 0;
        ended = false;
        std::unique_ptr<TJournalWriter> writer;
        try {
            writer = TJournalWriter::Create(fs, base, "mod.GTA3_Mod", 1);
        } catch (const std::exception&) {
            return;
        }
        try {
            for (const auto& batch : batches) {
                for (const TRange& r : batch)
                    writer->AddRange(r.Path, r.Position, r.TargetLength, r.OldBytes.data(), r.NewHash,
                                     static_cast<int64_t>(r.OldBytes.size()));
                writer->Flush();
                ++flushed;
            }
        } catch (const std::exception&) {
        }
        try {
            writer->AddEnd(2, 3, 0);
            writer->Flush();
            ended = true;
        } catch (const std::exception&) {
        }
    };

    size_t flushed = 0;
    bool ended = false;
    FaultyFileSystem counting(0);
    write(counting, flushed, ended);
    ASSERT_EQ(flushed, batches.size());
    const int steps = counting.Operations();
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        std::filesystem::remove_all(dir.Path() / kJournalFolder);
        FaultyFileSystem faulty(n);
        write(faulty, flushed, ended);
        const std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), base);
        if (runs.empty() || !runs[0].Started) continue;
        TFileStream journal((dir.Path() / kJournalFolder / runs[0].FileName).string(), TFileMode::ReadDenyWrite);
        std::vector<TRange> expected;
        for (size_t b = 0; b < flushed; ++b) expected.insert(expected.end(), batches[b].begin(), batches[b].end());
        // Besides, whole entries of the batch whose write failed may have
        // reached the file: a torn tail, never damage.
        EXPECT_FALSE(runs[0].Damaged()) << runs[0].Damage;
        const size_t mayFollow = flushed < batches.size() ? batches[flushed].size() : 0;
        ASSERT_GE(runs[0].Ranges.size(), expected.size());
        ASSERT_LE(runs[0].Ranges.size(), expected.size() + mayFollow);
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(runs[0].Ranges[i].Position, expected[i].Position);
            EXPECT_EQ(runs[0].Ranges[i].NewHash, expected[i].NewHash);
            Bytes old(static_cast<size_t>(runs[0].Ranges[i].Count));
            ReadOldBytes(journal, runs[0].Ranges[i], 0, old.data(), runs[0].Ranges[i].Count);
            EXPECT_TRUE(old == expected[i].OldBytes) << "range " << i;
        }
        // An End whose flush failed is in the file all the same.
        EXPECT_TRUE(!ended || runs[0].Ended);
    }
}

// Undo itself fails at each step in turn; run again, it ends with the same bytes.
TEST_F(UndoTest, FaultAtEveryStepOfUndoIsRepairedByUndoingAgain) {
    Run();
    const std::filesystem::path journal = Game() / kJournalFolder;
    const FileMap patched = GameFiles(Game());
    const FileMap journalFiles = GameFiles(journal);
    FaultyFileSystem counting(0);
    EXPECT_TRUE(Undo(false, false, counting).Complete());
    const int steps = counting.Operations();
    ASSERT_GT(steps, 5);

    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        ResetGame();
        std::filesystem::remove_all(journal);
        for (const auto& [path, bytes] : patched) test::WriteFileBytes(Game() / path, bytes);
        for (const auto& [path, bytes] : journalFiles) dir.Write("gta3/gta3patch-undo/" + path, bytes);
        for (const auto& [path, bytes] : original)
            if (!patched.contains(path)) std::filesystem::remove(Game() / path);

        FaultyFileSystem faulty(n);
        try {
            Undo(false, false, faulty);
        } catch (const std::exception&) {
        }
        ASSERT_TRUE(faulty.Fired());
        failedKinds.insert(*faulty.FailedKind());
        const TUndoOutcome again = Undo();
        EXPECT_TRUE(again.Complete()) << ::testing::PrintToString(again.Lines);
        EXPECT_EQ(GameFiles(Game()), original);
    }
    ExpectFailedEveryKind(failedKinds, {FsOp::Open, FsOp::Read, FsOp::Write, FsOp::Flush, FsOp::Rename,
                                        FsOp::Identity, FsOp::FileKey, FsOp::List, FsOp::Look});
}

// One record repeated over a large texture: expanded, journaled and written
// once; every repeat is checked and logged as before.
TEST_F(UndoTest, RepeatedRecordIsJournaledAndWrittenOnce) {
    test::TxdWriter wall;
    wall.Add(test::Texture32("wall", 128, 128, 7));  // 64 KB of pixels
    const Bytes replacement = test::Texture32("wall", 128, 128, 8).BuildReplacement();
    constexpr int kRepeats = 500;
    test::ManifestWriter records;
    for (int i = 0; i < kRepeats; ++i) records.Add("txd\\wall.txd", "wall.txd", "wall", "w", 32);
    UseGameAndMod("wall.txd", wall.Build(), {{"w", replacement}}, records);
    std::string expected = "Let's start modding :)\nIndexing txd\\wall.txd\nParsed 1 texture\n";
    for (int i = 0; i < kRepeats; ++i) expected += "Check OK, Injecting wall.txd/wall  - OK!\n";

    EXPECT_EQ(Run(), expected);
    EXPECT_EQ(summary.TexturesWritten, kRepeats);
    const Bytes patched = GameFiles(Game()).at("txd/wall.txd");
    const auto offset = static_cast<std::ptrdiff_t>(wall.TextureOffset(0));
    EXPECT_TRUE(std::equal(replacement.begin(), replacement.end(), patched.begin() + offset));
    // The old bytes once: the journal is about one texture long.
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].Ranges.size(), 1u);
    EXPECT_EQ(static_cast<size_t>(runs[0].Ranges[0].Count), replacement.size());
    EXPECT_LT(std::filesystem::file_size(Game() / kJournalFolder / runs[0].FileName), replacement.size() + 1024);
    EXPECT_NE(HistoryLine(runs[0]).find("500 textures written  applied"), std::string::npos) << HistoryLine(runs[0]);
    EXPECT_TRUE(Undo().Complete());
    EXPECT_EQ(GameFiles(Game()), original);

    // The same log without a journal, and in a dry run.
    TRunOptions options;
    options.Journal = false;
    EXPECT_EQ(Run(options), expected);
    EXPECT_TRUE(std::equal(replacement.begin(), replacement.end(), GameFiles(Game()).at("txd/wall.txd").begin() + offset));
    ResetGame();
    options.DryRun = true;
    std::string dry = expected;
    for (size_t at; (at = dry.find(" - OK!")) != std::string::npos;) dry.replace(at, 6, " - not written (dry run)");
    EXPECT_EQ(Run(options), dry);
    EXPECT_EQ(GameFiles(Game()), original);
}

// One texture replaced alternately as the paletted texture it is (header
// 1140 bytes) and read as a 32-bit one (header 116, its data length word
// then the palette's first colour), which writes only the first 1616 of its
// 2164 bytes: writes of one run overlapping, over several batches.
class OverlappingWritesTest : public UndoTest {
protected:
    static constexpr uint32_t kWideDataLength = 1500;

    static test::TxdTexture Sign(uint32_t seed) {
        test::TxdTexture sign = test::PalettedTexture("sign", 64, 16, seed);
        WriteLE32(sign.palette.data(), kWideDataLength);
        return sign;
    }

    void SetUp() override {
        UndoTest::SetUp();
        test::TxdWriter txd;
        txd.Add(Sign(30));
        offset = txd.TextureOffset(0);
        paletted = Sign(31).BuildReplacement();
        wide = Sign(32).BuildReplacement();
        wide.resize(116 + kWideDataLength);
        test::ManifestWriter records;
        for (int i = 0; i < 8; ++i) {
            if (i % 2 == 0) records.Add("txd\\sign.txd", "sign.txd", "sign", "wide", 32);
            else records.Add("txd\\sign.txd", "sign.txd", "sign", "pal", 8);
        }
        UseGameAndMod("sign.txd", txd.Build(), {{"pal", paletted}, {"wide", wide}}, records);
        options.BatchBytes = 10000;  // three writes a batch
        log = "Let's start modding :)\nIndexing txd\\sign.txd\nParsed 1 texture\n";
        for (int i = 0; i < 8; ++i) log += "Check OK, Injecting sign.txd/sign  - OK!\n";
    }

    size_t offset = 0;
    Bytes paletted, wide;
    TRunOptions options;
    std::string log;
};

TEST_F(OverlappingWritesTest, EachByteIsJournaledOnceAndUndoneByteForByte) {
    EXPECT_EQ(Run(options), log);
    const Bytes patched = GameFiles(Game()).at("txd/sign.txd");
    const auto at = static_cast<std::ptrdiff_t>(offset);
    EXPECT_TRUE(std::equal(paletted.begin(), paletted.end(), patched.begin() + at));  // the last record's

    // The first write's bytes, then the piece the paletted write adds: the
    // texture's original bytes, once.
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].Ranges.size(), 2u);
    EXPECT_GE(runs[0].LastBatch, 1);  // a later batch changed what the first journaled
    Bytes journaled;
    TFileStream journal((Game() / kJournalFolder / runs[0].FileName).string(), TFileMode::ReadDenyWrite);
    for (const TJournalRange& range : runs[0].Ranges) {
        EXPECT_EQ(range.Position, static_cast<int64_t>(offset + journaled.size()));
        Bytes old(static_cast<size_t>(range.Count));
        ReadOldBytes(journal, range, 0, old.data(), range.Count);
        journaled.insert(journaled.end(), old.begin(), old.end());
        const auto from = patched.begin() + range.Position;
        EXPECT_EQ(range.NewHash, Sha256(&*from, old.size()));
    }
    journal.Close();
    const Bytes& before = original.at("txd/sign.txd");
    EXPECT_EQ(journaled, Bytes(before.begin() + at, before.begin() + at + static_cast<std::ptrdiff_t>(paletted.size())));

    EXPECT_TRUE(Undo().Complete());
    EXPECT_EQ(GameFiles(Game()), original);
}

TEST_F(OverlappingWritesTest, FaultAtEveryStepOfTheRunIsUndone) { ExpectEveryFaultUndone(log, options); }

}  // namespace
}  // namespace gta3

namespace gta3 {
namespace {

// Three runs over overlapping textures (road: a and b; kerb: b and c;
// font1: all three), for taking back the middle one.
class MiddleRunTest : public UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        WriteMod("a", {{"road", 21}, {"radar", 22}, {"font1", 23}});
        WriteMod("b", {{"road", 31}, {"kerb", 32}, {"font1", 33}, {"other", 34}});
        WriteMod("c", {{"kerb", 41}, {"font1", 42}});
    }

    void WriteMod(const std::string& name, const std::vector<std::pair<std::string, uint32_t>>& textures) {
        test::ArchiveWriter archive;
        test::ManifestWriter records;
        for (const auto& [texture, seed] : textures) {
            if (texture == "road") {
                archive.Add("road", test::Texture32("road", 8, 8, seed).BuildReplacement());
                records.Add("models\\gta3.dir", "generic.txd", "road", "road", 32);
            } else if (texture == "kerb") {
                archive.Add("kerb", test::Texture16("kerb", 8, 8, seed).BuildReplacement());
                records.Add("models\\gta3.dir", "generic.txd", "kerb", "kerb", 16);
            } else if (texture == "other") {
                archive.Add("other", test::PalettedTexture("other", 16, 4, seed).BuildReplacement());
                records.Add("models\\gta3.dir", "b.txd", "other", "other", 8);
            } else if (texture == "radar") {
                archive.Add("radar", test::Texture16("radar", 4, 4, seed).BuildReplacement());
                records.Add("txd\\hud.txd", "hud.txd", "radar", "radar", 16);
            } else {
                archive.Add("font1", test::Texture16("font1", 8, 4, seed).BuildReplacement());
                records.Add("fonts.txd", "fonts.txd", "font1", "font1", 16);
            }
        }
        records.AddTo(archive);
        archive.WriteTo((dir.Path() / (name + ".GTA3_Mod")).string());
    }

    void Apply(const std::string& name) {
        modFile = (dir.Path() / (name + ".GTA3_Mod")).string();
        Run();
        ASSERT_TRUE(error.empty()) << error;
    }

    // The original game, no journal, and the mods applied in order.
    FileMap Applied(const std::vector<std::string>& mods) {
        ResetGame();
        std::filesystem::remove_all(Game() / kJournalFolder);
        for (const std::string& mod : mods) Apply(mod);
        return GameFiles(Game());
    }

    TUndoOutcome UndoRun(int number, TFileSystem& fs = DiskFileSystem()) {
        return TUndo(fs, Game().string()).UndoRunNumbered(number, false);
    }
};

TEST_F(MiddleRunTest, TakingBackTheMiddleRunKeepsTheLaterOnesAndUndoesAsIfItNeverRan) {
    const FileMap withoutB = Applied({"a", "c"});
    const FileMap withA = Applied({"a"});
    Applied({"a", "b", "c"});
    const TUndoOutcome outcome = UndoRun(2);
    EXPECT_TRUE(outcome.Complete()) << ::testing::PrintToString(outcome.Lines);
    EXPECT_EQ(outcome.RangesWritten, 4);
    EXPECT_EQ(outcome.RangesKept, 2);  // kerb and font1, kept by run 3
    EXPECT_EQ(outcome.KeptBy, (std::map<int, int>{{3, 2}}));
    EXPECT_EQ(GameFiles(Game()), withoutB);
    // Run 3's journal holds run 2's old bytes for what it keeps.
    std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[1].Undone);
    EXPECT_EQ(runs[2].OldBytes.size(), 2u);
    EXPECT_TRUE(std::all_of(runs[2].OldBytes.begin(), runs[2].OldBytes.end(),
                            [](const TJournalOldBytes& old) { return old.FromRun == 2; }));
    EXPECT_NE(HistoryLine(runs[1]).find("  undone"), std::string::npos);
    // history --run 1: each texture by its TXD and name, and what holds it.
    const auto details = RunDetailLines(DiskFileSystem(), Game().string(), 1);
    ASSERT_TRUE(details.has_value());
    const std::string text = ::testing::PrintToString(*details);
    EXPECT_NE(text.find("  fonts.txd  fonts.txd/font1  at "), std::string::npos) << text;
    EXPECT_NE(text.find(" bytes  overwritten by run 3"), std::string::npos) << text;
    EXPECT_NE(text.find("  generic.txd/road  at "), std::string::npos) << text;
    EXPECT_NE(text.find("  hud.txd/radar  at "), std::string::npos) << text;
    EXPECT_NE(text.find(" bytes  holds run 1's bytes"), std::string::npos) << text;

    // Asked again: said so, nothing changes.
    const TUndoOutcome again = UndoRun(2);
    EXPECT_TRUE(again.Refused);
    EXPECT_FALSE(again.Complete());
    EXPECT_NE(again.Lines.back().find("was taken back already"), std::string::npos) << again.Lines.back();
    EXPECT_EQ(GameFiles(Game()), withoutB);

    // Then the newest: as if only a had run; then a: the original.
    EXPECT_TRUE(Undo().Complete());
    EXPECT_EQ(GameFiles(Game()), withA);
    EXPECT_TRUE(Undo().Complete());
    EXPECT_EQ(GameFiles(Game()), original);
}

// Undo --run fails at each of its file operations in turn; run again, it
// ends with the bytes of the game had the run never been applied, and the
// later runs still undo to the original.
TEST_F(MiddleRunTest, FaultAtEveryStepOfUndoRunIsRepairedByUndoingAgain) {
    const FileMap withoutB = Applied({"a", "c"});
    const FileMap withA = Applied({"a"});
    const FileMap all = Applied({"a", "b", "c"});
    const std::filesystem::path journal = Game() / kJournalFolder;
    const FileMap journalFiles = GameFiles(journal);
    auto restore = [&] {
        ResetGame();
        std::filesystem::remove_all(journal);
        for (const auto& [path, bytes] : original)
            if (!all.contains(path)) std::filesystem::remove(Game() / path);
        for (const auto& [path, bytes] : all) dir.Write("gta3/" + path, bytes);
        for (const auto& [path, bytes] : journalFiles) dir.Write("gta3/gta3patch-undo/" + path, bytes);
    };
    FaultyFileSystem counting(0);
    EXPECT_TRUE(UndoRun(2, counting).Complete());
    EXPECT_EQ(GameFiles(Game()), withoutB);
    const int steps = counting.Operations();
    ASSERT_GT(steps, 10);

    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("failing operation " + std::to_string(n));
        restore();
        FaultyFileSystem faulty(n);
        try {
            UndoRun(2, faulty);
        } catch (const std::exception&) {
        }
        ASSERT_TRUE(faulty.Fired());
        failedKinds.insert(*faulty.FailedKind());
        const TUndoOutcome again = UndoRun(2);
        // Done already when only the last flush failed after its bytes were written.
        EXPECT_TRUE(again.Complete() || again.Lines.back().find("was taken back already") != std::string::npos)
            << ::testing::PrintToString(again.Lines);
        EXPECT_EQ(GameFiles(Game()), withoutB);
        EXPECT_TRUE(Undo().Complete());
        EXPECT_EQ(GameFiles(Game()), withA);
        EXPECT_TRUE(Undo().Complete());
        EXPECT_EQ(GameFiles(Game()), original);
    }
    ExpectFailedEveryKind(failedKinds, {FsOp::Open, FsOp::Read, FsOp::Write, FsOp::Flush, FsOp::Identity,
                                        FsOp::FileKey, FsOp::List, FsOp::Look});
}

}  // namespace
}  // namespace gta3
