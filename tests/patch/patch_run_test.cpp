// Whole patch runs in a temporary game folder: the whole log, and every game
// file's bytes before and after.
#include "Apply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <sys/stat.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#include <windows.h>

#include "SystemError.h"
#endif

#include "ImgWriter.h"
#include "Journal.h"
#include "Undo.h"
#include "TextCompare.h"
#include "ManifestWriter.h"
#include "PatchTestUtil.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

using test::ArchiveWriter;
using test::Bytes;
using test::ManifestWriter;
using test::TxdWriter;

using FileMap = std::map<std::string, Bytes>;

// Every file under `root`, by path relative to it; the undo journal left out.
FileMap ReadTree(const std::filesystem::path& root) {
    FileMap files;
    for (auto entry = std::filesystem::recursive_directory_iterator(root);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->is_directory() && entry->path().filename() == kJournalFolder) entry.disable_recursion_pending();
        if (entry->is_regular_file())
            files[std::filesystem::relative(entry->path(), root).generic_string()] = test::ReadFileBytes(entry->path());
    }
    return files;
}

// A game folder "gta3" (the run's base folder) with models/gta3.dir and
// gta3.img and a lone txd/hud.txd, and a mod file beside it. The process's
// current folder is another, empty one: the run takes every name from its
// base folder.
class PatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        generic.Add(test::Texture32("road", 8, 8, 1));
        generic.Add(test::Texture16("kerb", 8, 8, 2));
        other.Add(test::PalettedTexture("Other", 16, 4, 3));
        img.Add("generic.txd", generic.Build());
        img.Add("car.dff", Bytes(3000, 0xCC));
        img.Add("B.TXD", other.Build());
        img.WriteTo(Game("models/gta3.dir"));
        hud.Add(test::Texture16("radar", 4, 4, 4));
        dir.Write("gta3/txd/hud.txd", hud.Build());
        modFile = (dir.Path() / "mod.GTA3_Mod").string();
        std::filesystem::create_directories(dir.Path() / "elsewhere");
        std::filesystem::current_path(dir.Path() / "elsewhere");
    }

    std::string Game(const std::string& relative) const {
        std::filesystem::create_directories((dir.Path() / "gta3" / relative).parent_path());
        return (dir.Path() / "gta3" / relative).string();
    }

    void WriteMod(const ManifestWriter& manifest) {
        ArchiveWriter withManifest = mod;
        manifest.AddTo(withManifest);
        withManifest.WriteTo(modFile);
    }

    TApplyRequest Request() const {
        TApplyRequest request;
        request.ModPath = modFile;
        request.BaseFolder = (dir.Path() / "gta3").string();
        request.Options = options;
        return request;
    }

    // Runs once with a log of its own; gives the log text. A mod that
    // cannot be opened leaves the reason in `modOpenError`.
    std::string Run() {
        log = {};
        summary = {};
        modOpenError.reset();
        try {
            summary = Apply(Request(), log);
        } catch (const EModOpenError& error) {
            modOpenError = error.what();
        }
        return log.Text();
    }

    // Where texture `i` of the TXD in IMG entry `entry` begins in the archive.
    size_t ImgTexture(size_t entry, const TxdWriter& txd, size_t i) const {
        return size_t{img.OffsetSectors(entry)} * test::kSector + txd.TextureOffset(i);
    }

    test::TempDir dir;
    test::CurrentFolderGuard guard;  // after dir: the folder is left before it goes
    TxdWriter generic, other, hud;
    test::ImgWriter img;
    ArchiveWriter mod;
    std::string modFile;
    TRunOptions options;
    test::RecordingLog log;
    TRunSummary summary;
    std::optional<std::string> modOpenError;
};

void Overwrite(Bytes& file, size_t at, const Bytes& with) { std::copy(with.begin(), with.end(), file.begin() + static_cast<std::ptrdiff_t>(at)); }

TEST_F(PatchRunTest, WholeRunGroupsSortsAndReports) {
    const Bytes road = test::Texture32("road", 8, 8, 11).BuildReplacement();
    const Bytes kerb = test::Texture16("KERB", 8, 8, 12).BuildReplacement();
    const Bytes otherNew = test::PalettedTexture("other", 16, 4, 13).BuildReplacement();
    const Bytes radar = test::Texture16("radar", 4, 4, 14).BuildReplacement();
    mod.Add("r1", road, 1);
    mod.Add("r2", kerb);
    mod.Add("r3", otherNew, 1);
    mod.Add("h1", radar);
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "r1", 32);
    manifest.Add("hud.txd", "hud.txd", "radar", "h1", 16);
    manifest.Add("missing.txd", "missing.txd", "x", "m", 16);
    manifest.Add("missing.txd", "MISSING.txd", "Y", "m", 16);
    manifest.Add("Models\\gta3.dir", "generic.txd", "kerb", "r2", 16);
    manifest.Add("", "X.txd", "y", "z", 0);
    manifest.Add("models\\gta3.dir", "b.txd", "OTHER", "r3", 8);
    manifest.Add("models\\gta3.dir", "b.txd", "nope", "r3", 8);
    WriteMod(manifest);

    const FileMap before = ReadTree(dir.Path() / "gta3");
    EXPECT_EQ(Run(),
              "Let's start modding :)\n"
              "--> Skipping x.txd/y\n"
              "Indexing txd\\hud.txd\n"
              "Parsed 1 texture\n"
              "Check OK, Injecting hud.txd/radar  - OK!\n"
              "Cannot find missing.txd\n"
              "--> Skipping missing.txd/y\n"
              "Indexing models\\gta3.dir\n"
              "Parsed 3 textures\n"
              "Check OK, Injecting generic.txd/road  - OK!\n"
              "Indexing models\\gta3.dir\n"
              "Parsed 3 textures\n"
              "Check OK, Injecting generic.txd/kerb  - OK!\n"
              "Indexing models\\gta3.dir\n"
              "Parsed 3 textures\n"
              "Check OK, Injecting b.txd/other  - OK!\n"
              "--> Skipping:  not found : b.txd/nope\n");
    EXPECT_FALSE(modOpenError);
    EXPECT_EQ(summary.Records, 8);
    EXPECT_EQ(summary.TexturesWritten, 4);
    EXPECT_TRUE(summary.Succeeded()) << "a missing game file is the mod's own matter";
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "elsewhere"));
    // Each record's outcome as a value, by its place in the manifest, and
    // what its line names.
    std::map<int, std::pair<TRecordKind, std::string>> outcomes;
    for (const TRecordOutcome& outcome : log.records) outcomes[outcome.Position] = {outcome.Kind, outcome.Subject};
    const std::map<int, std::pair<TRecordKind, std::string>> expectedOutcomes = {
        {0, {TRecordKind::Written, "generic.txd/road"}},      {1, {TRecordKind::Written, "hud.txd/radar"}},
        {2, {TRecordKind::GameFileMissing, "missing.txd"}},   {3, {TRecordKind::GroupSkipped, "missing.txd/y"}},
        {4, {TRecordKind::Written, "generic.txd/kerb"}},      {5, {TRecordKind::GroupSkipped, "x.txd/y"}},
        {6, {TRecordKind::Written, "b.txd/other"}},           {7, {TRecordKind::TextureNotFound, "b.txd/nope"}},
    };
    EXPECT_EQ(outcomes, expectedOutcomes);

    FileMap expected = before;
    Overwrite(expected["models/gta3.img"], ImgTexture(0, generic, 0), road);
    Overwrite(expected["models/gta3.img"], ImgTexture(0, generic, 1), kerb);
    Overwrite(expected["models/gta3.img"], ImgTexture(2, other, 0), otherNew);
    Overwrite(expected["txd/hud.txd"], hud.TextureOffset(0), radar);
    EXPECT_EQ(ReadTree(dir.Path() / "gta3"), expected);
}

// A batch spans groups: the records of two lone TXD files and an archive go
// to the journal with one flush, while the log reads as if each group were
// written before the next was opened. A group naming a file the batch holds
// open (the same archive in other letter case) has the batch written first.
TEST_F(PatchRunTest, OneBatchSpansGroups) {
    TxdWriter fonts;
    fonts.Add(test::Texture16("font1", 4, 4, 5));
    dir.Write("gta3/fonts.txd", fonts.Build());
    const Bytes font = test::Texture16("font1", 4, 4, 15).BuildReplacement();
    const Bytes radar = test::Texture16("radar", 4, 4, 14).BuildReplacement();
    const Bytes road = test::Texture32("road", 8, 8, 11).BuildReplacement();
    const Bytes kerb = test::Texture16("kerb", 8, 8, 12).BuildReplacement();
    mod.Add("f", font);
    mod.Add("h", radar);
    mod.Add("r", road, 1);
    mod.Add("k", kerb);
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "r", 32);
    manifest.Add("hud.txd", "hud.txd", "radar", "h", 16);
    manifest.Add("fonts.txd", "fonts.txd", "font1", "f", 16);
    manifest.Add("nowhere.txd", "nowhere.txd", "x", "f", 16);
    manifest.Add("MODELS\\gta3.dir", "generic.txd", "kerb", "k", 16);
    WriteMod(manifest);
    EXPECT_EQ(Run(),
              "Let's start modding :)\n"
              "Indexing fonts.txd\n"
              "Parsed 1 texture\n"
              "Check OK, Injecting fonts.txd/font1  - OK!\n"
              "Indexing txd\\hud.txd\n"
              "Parsed 1 texture\n"
              "Check OK, Injecting hud.txd/radar  - OK!\n"
              "Indexing models\\gta3.dir\n"
              "Parsed 3 textures\n"
              "Check OK, Injecting generic.txd/road  - OK!\n"
              "Indexing models\\gta3.dir\n"
              "Parsed 3 textures\n"
              "Check OK, Injecting generic.txd/kerb  - OK!\n"
              "Cannot find nowhere.txd\n");
    ASSERT_EQ(log.reasons.size(), 1u);
    EXPECT_EQ(log.reasons[0].rfind("Cannot find nowhere.txd: ", 0), 0u) << log.reasons[0];
    EXPECT_EQ(summary.TexturesWritten, 4);

    const std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), (dir.Path() / "gta3").string());
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].Ranges.size(), 4u);
    // Font, radar and road in one batch, written before the archive opened
    // again under its other name; then the kerb.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(runs[0].Ranges[i].Batch, 0) << i;
    EXPECT_EQ(runs[0].Ranges[3].Batch, 1);
    EXPECT_EQ(runs[0].LastBatch, 1);
}

// A run that writes over a texture an earlier run still applied wrote is
// told which run, by its number, mod and time, and how many textures; a dry
// run is told the same before anything is written. A run taken back no
// longer counts, and a run never counts itself.
TEST_F(PatchRunTest, WritesOverEarlierRunsAreTold) {
    const Bytes road1 = test::Texture32("road", 8, 8, 21).BuildReplacement();
    const Bytes road2 = test::Texture32("road", 8, 8, 22).BuildReplacement();
    const Bytes radar = test::Texture16("radar", 4, 4, 23).BuildReplacement();
    mod.Add("r", road1, 1);
    mod.Add("h", radar);
    ManifestWriter first;
    first.Add("models\\gta3.dir", "generic.txd", "road", "r", 32);
    first.Add("hud.txd", "hud.txd", "radar", "h", 16);
    WriteMod(first);
    Run();
    EXPECT_TRUE(RunConflicts(Request(), summary).empty());
    ASSERT_EQ(summary.RunNumber, 1);

    mod = ArchiveWriter();
    mod.Add("r", road2, 1);
    mod.Add("h", radar);
    ManifestWriter second;
    second.Add("hud.txd", "hud.txd", "radar", "h", 16);
    second.Add("models\\gta3.dir", "generic.txd", "road", "r", 32);
    second.Add("models\\gta3.dir", "generic.txd", "kerb", "r", 32);  // sizes differ: not written
    WriteMod(second);
    options.DryRun = true;
    Run();
    ASSERT_EQ(summary.Writes.size(), 2u);
    // In the run's order (by game file), each with its place in the manifest.
    EXPECT_EQ(summary.Writes[0].Write.Texture, "hud.txd/radar");
    EXPECT_EQ(summary.Writes[0].Position, 0);
    EXPECT_EQ(summary.Writes[1].Write.Texture, "generic.txd/road");
    EXPECT_EQ(summary.Writes[1].Position, 1);
    std::vector<TRunConflict> conflicts = RunConflicts(Request(), summary);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].Run, 1);
    EXPECT_EQ(conflicts[0].Textures, 2);
    EXPECT_EQ(ConflictLine(conflicts[0]).rfind("overwrites 2 textures of run 1 (mod.GTA3_Mod, ", 0), 0u)
        << ConflictLine(conflicts[0]);

    options.DryRun = false;
    Run();
    ASSERT_EQ(summary.RunNumber, 2);
    conflicts = RunConflicts(Request(), summary);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].Run, 1);
    TUndo(DiskFileSystem(), (dir.Path() / "gta3").string()).UndoRunNumbered(1, false);
    EXPECT_TRUE(RunConflicts(Request(), summary).empty());
}

// A mod that cannot be opened raises before any log line, and nothing of the
// game is looked at.
TEST_F(PatchRunTest, ManifestThatCannotBeLoadedRaises) {
    mod.magic = "XXXX\x1A";
    WriteMod(ManifestWriter());
    const FileMap before = ReadTree(dir.Path());
    EXPECT_EQ(Run(), "");
    ASSERT_TRUE(modOpenError);

    // A name that names no file fails the same way.
    modFile = (dir.Path() / "nothere.GTA3_Mod").string();
    EXPECT_EQ(Run(), "");
    ASSERT_TRUE(modOpenError);
    EXPECT_EQ(modOpenError->rfind("EFOpenError: ", 0), 0u) << *modOpenError;
    EXPECT_EQ(ReadTree(dir.Path()), before);
}

TEST_F(PatchRunTest, EmptyManifestAndSecondRun) {
    WriteMod(ManifestWriter());
    EXPECT_EQ(Run(), "Let's start modding :)\n");
    EXPECT_EQ(summary.Records, 0);

    // The next run has its own records only.
    ManifestWriter manifest;
    manifest.Add("hud.txd", "hud.txd", "gone", "h", 16);
    WriteMod(manifest);
    EXPECT_EQ(Run(), "Let's start modding :)\nIndexing txd\\hud.txd\nParsed 1 texture\n"
                     "--> Skipping:  not found : hud.txd/gone\n");
    EXPECT_EQ(summary.Records, 1);
}

TEST_F(PatchRunTest, IndexFailureAndEmptyIndex) {
    test::ImgWriter broken;
    broken.Add("a.txd", generic.Build());
    test::WriteFileBytes(Game("models/Broken.DIR"), broken.BuildDirectory());  // no archive beside it
    dir.Write("gta3/empty.txd", Bytes(10, 0));
    ManifestWriter manifest;
    manifest.Add("Models\\Broken.DIR", "a.txd", "road", "r", 32);
    manifest.Add("Models\\Broken.DIR", "a.txd", "Kerb", "r", 32);
    manifest.Add("EMPTY.txd", "empty.txd", "x", "r", 32);
    WriteMod(manifest);
    EXPECT_EQ(Run(),
              "Let's start modding :)\n"
              "Indexing empty.txd\n"
              "Parsed 0 textures\n"
              "--> Skipping:  not found : empty.txd/x\n"
              "Indexing models\\broken.dir\n"
              "Error parsing Models\\Broken.DIR\n"
              "--> Skipping a.txd/kerb\n");
}

TEST_F(PatchRunTest, TargetThatCannotBeOpenedForWriting) {
    const FileMap before = ReadTree(dir.Path() / "gta3");
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "r", 32);
    manifest.Add("txd\\hud.txd", "hud.txd", "radar", "r", 16);
    WriteMod(manifest);

    // A read-only game file fails the open test.
    ::chmod(Game("txd/hud.txd").c_str(), 0444);
    // An IMG archive that is read-only while its directory is not passes the
    // open test and the index, and its opening for writing ends the run.
    ::chmod(Game("models/gta3.img").c_str(), 0444);
    EXPECT_THROW(Run(), EFOpenError);
    EXPECT_EQ(log.Text(), "Let's start modding :)\nIndexing models\\gta3.dir\nParsed 3 textures\n");

    ::chmod(Game("models/gta3.img").c_str(), 0644);
    EXPECT_EQ(Run(),
              "Let's start modding :)\nIndexing models\\gta3.dir\nParsed 3 textures\n"
              "--> Skipping: Sizes do not match: 372/0\n"
              "Cannot find txd\\hud.txd\n");
    EXPECT_EQ(ReadTree(dir.Path() / "gta3"), before);
}

TEST_F(PatchRunTest, GameFileHeldOpenElsewhereCannotBeFound) {
    ManifestWriter manifest;
    manifest.Add("txd\\hud.txd", "hud.txd", "radar", "r", 16);
    WriteMod(manifest);
    TFileStream holder(Game("txd/hud.txd"), TFileMode::ReadDenyWrite);
    EXPECT_EQ(Run(), "Let's start modding :)\nCannot find txd\\hud.txd\n");
}

// Names a mod may not use are files that are not there, whatever the disk
// holds: the victim outside the game folder stays as it was.
TEST_F(PatchRunTest, NamesLeadingOutsideTheGameAreNotLookedFor) {
    TxdWriter victim;
    victim.Add(test::Texture16("radar", 4, 4, 4));
    dir.Write("outside/victim.txd", victim.Build());
    dir.Write("txd/beside.txd", victim.Build());
    const std::string absolute = (dir.Path() / "outside" / "victim.txd").string();
    const std::vector<std::string> outside = {"..\\outside\\victim.txd", "..\\..\\" + dir.Path().filename().string() +
                                              "\\outside\\victim.txd", "models\\..\\..\\outside\\victim.txd",
                                              "..\\txd\\..\\outside\\victim.txd", absolute, "\\victim.txd",
                                              "C:victim.txd"};
    mod.Add("r", test::Texture16("radar", 4, 4, 9).BuildReplacement());
    ManifestWriter manifest;
    for (const std::string& name : outside) manifest.Add(name, "victim.txd", "radar", "r", 16);
    manifest.Add("..\\txd\\beside.txd", "beside.txd", "radar", "r", 16);
    WriteMod(manifest);
    const FileMap before = ReadTree(dir.Path() / "outside");

    const std::string text = Run();
    for (const std::string& name : outside)
        EXPECT_NE(text.find("Cannot find " + LowerAscii(name) + "\n"), std::string::npos) << name;
    EXPECT_NE(text.find("Indexing ..\\txd\\beside.txd\nParsed 1 texture\nCheck OK, Injecting beside.txd/radar  - OK!"),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadTree(dir.Path() / "outside"), before);
    ASSERT_EQ(log.reasons.size(), outside.size());
    EXPECT_NE(log.reasons[0].find("leads outside the game folder"), std::string::npos) << log.reasons[0];
    EXPECT_EQ(summary.TexturesWritten, 1);
    EXPECT_EQ(summary.WritesFailed, 0);
    size_t refused = 0;
    for (const TRecordOutcome& outcome : log.records) refused += outcome.Kind == TRecordKind::GameFileRefused;
    EXPECT_EQ(refused, outside.size());
}

// The log keeps its terse lines; the reasons say what lies behind them.
TEST_F(PatchRunTest, ReasonsBehindTerseLines) {
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "r", 32);
    manifest.Add("txd\\hud.txd", "hud.txd", "radar", "r", 16);
    manifest.Add("nowhere.txd", "nowhere.txd", "x", "r", 16);
    WriteMod(manifest);
    ::chmod(Game("txd/hud.txd").c_str(), 0444);
    std::filesystem::remove(Game("models/gta3.img"));
    EXPECT_EQ(Run(), "Let's start modding :)\nIndexing models\\gta3.dir\nError parsing models\\gta3.dir\n"
                     "Cannot find nowhere.txd\nCannot find txd\\hud.txd\n");
    ASSERT_EQ(log.reasons.size(), 3u);
    EXPECT_EQ(log.reasons[0].rfind("Error parsing models\\gta3.dir: EFOpenError: Cannot open file", 0), 0u)
        << log.reasons[0];
#if defined(_WIN32)
    const std::string missing = SystemErrorText(ERROR_FILE_NOT_FOUND), denied = SystemErrorText(ERROR_ACCESS_DENIED);
#else
    const std::string missing = "No such file or directory", denied = "Permission denied";
#endif
    EXPECT_NE(log.reasons[0].find(missing), std::string::npos) << log.reasons[0];
    EXPECT_NE(log.reasons[2].find(denied), std::string::npos) << log.reasons[2];

    ::chmod(Game("txd/hud.txd").c_str(), 0644);
    TFileStream holder(Game("txd/hud.txd"), TFileMode::ReadDenyWrite);
    modFile = (dir.Path() / "no such mod.GTA3_Mod").string();
    Run();
    EXPECT_TRUE(log.reasons.empty());
    ASSERT_TRUE(modOpenError);
    EXPECT_EQ(modOpenError->rfind("EFOpenError: ", 0), 0u) << *modOpenError;
}

// A game file that cannot be used is "Cannot find" in the log, with the
// reason told apart: only one another program holds counts as a run that
// could not do its job. A FIFO is refused at once, also in a dry run (whose
// read-only open would wait for a writer).
enum class THudState { Missing, ReadOnly, HeldOpen, Fifo };

struct UnusableCase {
    const char* name;
    THudState state;
    bool dryRun;
    const char* logLine;
    int inUse;
    TRecordKind kind;  // the record's outcome
};

class UnusableGameFile : public PatchRunTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableGameFile, IsNotFoundWithItsReason) {
    const UnusableCase& c = GetParam();
    mod.Add("r", test::Texture16("radar", 4, 4, 9).BuildReplacement());
    ManifestWriter manifest;
    manifest.Add("hud.txd", "hud.txd", "radar", "r", 16);
    WriteMod(manifest);
    const std::string hud = Game("txd/hud.txd");
    std::unique_ptr<TFileStream> holder;
#if defined(_WIN32)
    const std::string missing = SystemErrorText(ERROR_FILE_NOT_FOUND), denied = SystemErrorText(ERROR_ACCESS_DENIED),
                      held = SystemErrorText(ERROR_SHARING_VIOLATION);
#else
    const std::string missing = "No such file or directory", denied = "Permission denied",
                      held = "in use by another program";
#endif
    std::string reason;
    switch (c.state) {
    case THudState::Missing:
        std::filesystem::remove(hud);
        reason = missing;
        break;
    case THudState::ReadOnly:
        ::chmod(hud.c_str(), 0444);
        reason = denied;
        break;
    case THudState::HeldOpen:
        holder = std::make_unique<TFileStream>(hud, TFileMode::ReadDenyWrite);
        reason = held;
        break;
    case THudState::Fifo:
#if !defined(_WIN32)
        std::filesystem::remove(hud);
        ASSERT_EQ(::mkfifo(hud.c_str(), 0644), 0);
#endif
        reason = "It is not a regular file";
        break;
    }
    options.DryRun = c.dryRun;

    auto running = std::async(std::launch::async, [&] { return Run(); });
    if (running.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
#if !defined(_WIN32)
        // The other end of the FIFO, so that the run goes on and the test fails.
        const int release = ::open(hud.c_str(), O_RDWR | O_NONBLOCK);
        running.wait();
        if (release >= 0) ::close(release);
#endif
        FAIL() << "the run waited on " << hud;
    }
    EXPECT_EQ(running.get(), std::string("Let's start modding :)\n") + c.logLine + "\n");
    ASSERT_EQ(log.reasons.size(), 1u);
    EXPECT_NE(log.reasons[0].find(reason), std::string::npos) << log.reasons[0];
    EXPECT_EQ(summary.GameFilesInUse, c.inUse);
    EXPECT_TRUE(summary.Errors.empty()) << "the window shows the log as it did, and no box";
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].Kind, c.kind);
    EXPECT_EQ(log.records[0].Line, c.logLine);
    EXPECT_FALSE(summary.Succeeded());
}

const UnusableCase kUnusableCases[] = {
    {"Missing", THudState::Missing, false, "Cannot find hud.txd", 0, TRecordKind::GameFileMissing},
    {"ReadOnly", THudState::ReadOnly, false, "Cannot find txd\\hud.txd", 0, TRecordKind::GameFileReadOnly},
    {"HeldOpen", THudState::HeldOpen, false, "Cannot find txd\\hud.txd", 1, TRecordKind::GameFileInUse},
    {"HeldOpenDryRun", THudState::HeldOpen, true, "Cannot find txd\\hud.txd", 1, TRecordKind::GameFileInUse},
#if !defined(_WIN32)
    {"Fifo", THudState::Fifo, false, "Cannot find txd\\hud.txd", 0, TRecordKind::GameFileMissing},
    {"FifoDryRun", THudState::Fifo, true, "Cannot find txd\\hud.txd", 0, TRecordKind::GameFileMissing},
#endif
};

INSTANTIATE_TEST_SUITE_P(States, UnusableGameFile, ::testing::ValuesIn(kUnusableCases),
                         [](const ::testing::TestParamInfo<UnusableCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace gta3
