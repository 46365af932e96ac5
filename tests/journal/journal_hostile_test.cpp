// Journals planted by a stranger: undo writes nothing of a damaged one and
// nothing outside the game; a journal is made under its own name only; a
// range is put back only into the file its run wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "History.h"
#include "JournalBuilder.h"
#include "TempDir.h"
#include "Undo.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::JournalBuilder;

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }
// A Range entry's fields between its path and its old bytes: position,
// target length, SHA-256, count.
constexpr size_t kRangeFieldsAfterPath = 8 + 8 + 32 + 4;

// A game folder holding fonts.txd (100 bytes of 0x01) and models/txd.img,
// with a file outside it that no journal may reach.
class PlantedJournal : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("game/fonts.txd", Filled(100, 1));
        dir.Write("game/models/txd.img", Filled(10, 2));
        dir.Write("outside/victim.txt", Filled(20, 9));
        fs::create_directories(Journals());
    }
    fs::path Game() const { return dir.Path() / "game"; }
    fs::path Journals() const { return Game() / kJournalFolder; }
    std::string Victim() const { return (dir.Path() / "outside/victim.txt").string(); }
    void Plant(const JournalBuilder& journal, const std::string& name = "run-000001.journal") const {
        test::WriteFileBytes(Journals() / name, journal.Data());
    }
    TUndoOutcome Undo(bool all = true, bool force = false, bool skip = false) const {
        return TUndo(DiskFileSystem(), Game().string()).UndoRuns(all, force, skip);
    }
    std::vector<TJournalRun> Runs() const { return ReadJournals(DiskFileSystem(), Game().string()); }
    Bytes Read(const std::string& relative) const { return dir.Read(relative); }

    test::TempDir dir;
};

struct DamageCase {
    const char* name;
    std::function<JournalBuilder(const std::string& victim)> make;
    const char* reason;  // part of TJournalRun::Damage
};

class DamagedJournal : public PlantedJournal, public ::testing::WithParamInterface<DamageCase> {};

// Each journal holds the victim's bytes as "new" bytes, so that an undo
// that trusted it would write there.
JournalBuilder StartedWithFonts() {
    JournalBuilder journal;
    journal.Start();
    // A sound range first: nothing of it may be written either.
    journal.Range("fonts.txd", 0, 100, Filled(4, 7), Filled(4, 1));
    return journal;
}
JournalBuilder& WithVictimRange(JournalBuilder& journal, const std::string& path) {
    return journal.Range(path, 0, 20, Filled(20, 5), Filled(20, 9));
}

const DamageCase kDamageCases[] = {
    {"parent_path", [](const std::string&) { auto j = StartedWithFonts(); return WithVictimRange(j, "../outside/victim.txt"); },
     "leads outside the game folder"},
    {"absolute_path", [](const std::string& victim) { auto j = StartedWithFonts(); return WithVictimRange(j, victim); },
     "leads outside"},
    {"drive_letter", [](const std::string&) { auto j = StartedWithFonts(); return WithVictimRange(j, "C:\\outside\\victim.txt"); },
     "outside"},
    {"own_journal", [](const std::string&) { auto j = StartedWithFonts(); return WithVictimRange(j, "gta3patch-undo/run-000001.journal"); },
     "lies in gta3patch-undo"},
    {"journal_folder_other_case", [](const std::string&) { auto j = StartedWithFonts(); return WithVictimRange(j, "models\\..\\GTA3PATCH-UNDO.\\x"); },
     "lies in gta3patch-undo"},
    {"stream_name", [](const std::string&) { auto j = StartedWithFonts(); return WithVictimRange(j, "fonts.txd:x"); }, "':'"},
    {"cache_path_outside", [](const std::string&) { auto j = StartedWithFonts(); return j.CacheFile("../outside/txd.img", "run-000001.cache-1", 20); },
     "leads outside"},
    {"cache_not_a_cache_file", [](const std::string&) { auto j = StartedWithFonts(); return j.CacheFile("fonts.txd", "run-000001.cache-1", 20); },
     "no texture-cache file"},
    {"stored_name_outside", [](const std::string&) { auto j = StartedWithFonts(); return j.CacheFile("models/txd.img", "../../outside/victim.txt", 20); },
     "not a name of this run's cache files"},
    {"stored_name_of_another_run", [](const std::string&) { auto j = StartedWithFonts(); return j.CacheFile("models/txd.img", "run-000002.cache-1", 20); },
     "not a name of this run's cache files"},
    {"range_past_length", [](const std::string&) { auto j = StartedWithFonts(); return j.Range("fonts.txd", 90, 100, Filled(20, 1), Filled(20, 2)); },
     "past its recorded length"},
    {"negative_position", [](const std::string&) { auto j = StartedWithFonts(); return j.Range("fonts.txd", -4, 100, Filled(4, 1), Filled(4, 2)); },
     "past its recorded length"},
    {"two_lengths", [](const std::string&) { auto j = StartedWithFonts(); return j.Range("fonts.txd", 8, 200, Filled(4, 1), Filled(4, 2)); },
     "two lengths"},
    {"count_past_entry",
     [](const std::string&) {
         auto j = StartedWithFonts();
         Bytes payload;
         JournalBuilder::PutText(payload, "fonts.txd");
         JournalBuilder::Put64(payload, 0);
         JournalBuilder::Put64(payload, 100);
         payload.resize(payload.size() + 32, 0);
         JournalBuilder::Put32(payload, 50);  // 50 old bytes said, 4 there
         payload.resize(payload.size() + 4, 1);
         return j.Entry(2, payload);
     },
     "count"},
    {"text_past_entry",
     [](const std::string&) {
         auto j = StartedWithFonts();
         Bytes payload;
         JournalBuilder::Put32(payload, 4000);
         payload.resize(payload.size() + 10, 'a');
         return j.Entry(3, payload);
     },
     "run past its end"},
    {"undo_names_missing_range", [](const std::string&) { auto j = StartedWithFonts(); return j.UndoBegun({7}); },
     "not there"},
    {"range_before_start",
     [](const std::string&) {
         JournalBuilder j;
         return j.Range("fonts.txd", 0, 100, Filled(4, 7), Filled(4, 1));
     },
     "before the Start entry"},
    {"update_of_missing_range",
     [](const std::string&) {
         JournalBuilder j(2);
         j.Start().Batch(0).Range("fonts.txd", 0, 100, Filled(4, 7), Filled(4, 1));
         return j.RangeUpdate(3, Filled(4, 1));
     },
     "not there"},
    // Old bytes handed over by a run taken back: only of a file the run
    // wrote, inside its length, and from an earlier run.
    {"old_bytes_of_another_file",
     [](const std::string&) { auto j = StartedWithFonts(); return j.End().OldBytes(1, "../outside/victim.txt", 0, Filled(20, 5)); },
     "a file the run did not write"},
    {"old_bytes_past_length",
     [](const std::string&) { auto j = StartedWithFonts(); return j.End().OldBytes(1, "fonts.txd", 90, Filled(20, 5)); },
     "past its recorded length"},
    {"old_bytes_from_a_later_run",
     [](const std::string&) { auto j = StartedWithFonts(); return j.End().OldBytes(2, "fonts.txd", 0, Filled(4, 5)); },
     "not an earlier run"},
    {"old_bytes_before_start",
     [](const std::string&) {
         JournalBuilder j(3);
         return j.OldBytes(1, "fonts.txd", 0, Filled(4, 5));
     },
     "before the Start entry"},
    // Bit rot: an entry whose CRC fails with entries after it is damage,
    // not a torn tail (which would let undo write over what follows).
    {"old_byte_flipped",
     [](const std::string&) {
         JournalBuilder j(3);
         j.Start();
         const size_t at = j.Size();
         j.Range("fonts.txd", 0, 100, Filled(4, 7), Filled(4, 1)).End();
         return j.Flip(at + 8 + 4 + 9 + kRangeFieldsAfterPath + 1);
     },
     "entry at byte "},
    {"handed_old_byte_flipped",
     [](const std::string&) {
         auto j = StartedWithFonts();
         j.End();
         const size_t at = j.Size();
         j.OldBytes(1, "fonts.txd", 0, Filled(4, 5)).UndoBegun({0});
         return j.Flip(at + 20);
     },
     "entry at byte "},
    {"kind_flipped",
     [](const std::string&) {
         auto j = StartedWithFonts();
         const size_t at = j.Size();
         j.End().UndoBegun({0});
         return j.Flip(at);
     },
     "entry at byte "},
    {"small_entry_length_past_the_end",
     [](const std::string&) {
         auto j = StartedWithFonts();
         const size_t at = j.Size();
         j.End();
         return j.Flip(at + 7);  // a length's top byte: 16 MB more than there is
     },
     "entry at byte "},
};

// Nothing of a damaged journal is written, also its sound ranges; undo stops
// there (exit 1) and, told to skip damaged journals, leaves it and goes on.
TEST_P(DamagedJournal, IsShownAndNeverWrittenFrom) {
    // The fonts range holds its new bytes: a trusting undo would write it.
    Plant(GetParam().make(Victim()));
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].Damaged());
    EXPECT_NE(runs[0].Damage.find(GetParam().reason), std::string::npos) << runs[0].Damage;
    EXPECT_NE(HistoryLine(runs[0], Game().string()).find("damaged: "), std::string::npos);

    const TUndoOutcome stopped = Undo();
    EXPECT_EQ(stopped.RunsDamaged, 1);
    EXPECT_FALSE(stopped.Complete());
    EXPECT_NE(stopped.Lines.back().find("is damaged"), std::string::npos);
    const TUndoOutcome skipped = Undo(true, true, true);
    EXPECT_EQ(skipped.RunsSkipped, 1);
    EXPECT_TRUE(skipped.Complete());
    EXPECT_EQ(Read("game/fonts.txd"), Filled(100, 1));
    EXPECT_EQ(Read("outside/victim.txt"), Filled(20, 9));
    EXPECT_EQ(Read("game/models/txd.img"), Filled(10, 2));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedJournal, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Undo goes on past a damaged newer journal only when told; the older sound
// run is then taken back.
TEST_F(PlantedJournal, SkippingADamagedJournalTakesBackTheOlderRuns) {
    JournalBuilder sound;
    sound.Start().Range("fonts.txd", 10, 100, Filled(5, 7), Filled(5, 1)).End();
    Plant(sound, "run-000001.journal");
    JournalBuilder damaged = StartedWithFonts();
    Plant(WithVictimRange(damaged, "../outside/victim.txt"), "run-000002.journal");

    EXPECT_EQ(Undo().RunsUndone, 0);
    EXPECT_EQ(Read("game/fonts.txd"), Filled(100, 1));
    const TUndoOutcome skipped = Undo(false, false, true);
    EXPECT_EQ(skipped.RunsUndone, 1);
    Bytes expected = Filled(100, 1);
    std::fill(expected.begin() + 10, expected.begin() + 15, 7);
    EXPECT_EQ(Read("game/fonts.txd"), expected);
    EXPECT_EQ(Read("outside/victim.txt"), Filled(20, 9));
}

// Only names the tool writes are journals: a planted run-2147483647.journal
// is no run (it would have overflowed and sorted as the newest), and a new
// journal's number is above every name in the folder in any letter case.
TEST_F(PlantedJournal, OnlyTheToolsOwnNamesAreJournals) {
    JournalBuilder sound;
    sound.Start().Range("fonts.txd", 0, 100, Filled(4, 7), Filled(4, 1)).End();
    Plant(sound, "run-000004.journal");
    for (const char* name : {"run-2147483647.journal", "run-4.journal", "run-0000004.journal", "run-000000.journal",
                             "RUN-000009.JOURNAL", "run-+00005.journal"})
        Plant(StartedWithFonts(), name);
    const std::vector<TJournalRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Number, 4);
    EXPECT_FALSE(runs[0].Damaged());

    const auto writer = TJournalWriter::Create(DiskFileSystem(), Game().string(), "mod.GTA3_Mod", 5);
    EXPECT_EQ(writer->FileName(), "run-000010.journal");
}

#if !defined(_WIN32)
// A link of the journal's name in another letter case, pointing outside,
// is neither followed nor emptied: the journal gets a number of its own.
TEST_F(PlantedJournal, AJournalIsMadeUnderItsOwnNameOnly) {
    fs::create_symlink(Victim(), Journals() / "RUN-000001.JOURNAL");
    fs::create_symlink(Victim(), Journals() / "run-000002.cache-1");
    const auto writer = TJournalWriter::Create(DiskFileSystem(), Game().string(), "mod.GTA3_Mod", 5);
    EXPECT_EQ(writer->FileName(), "run-000003.journal");
    EXPECT_EQ(Read("outside/victim.txt"), Filled(20, 9));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Journals() / "run-000003.journal")));
}

// A journal folder that is a link sends nothing outside: no journal is made
// and none is read through it.
TEST_F(PlantedJournal, AJournalFolderThatIsALinkIsRefused) {
    fs::remove_all(Journals());
    fs::create_symlink(dir.Path() / "outside", Journals());
    EXPECT_THROW(TJournalWriter::Create(DiskFileSystem(), Game().string(), "mod.GTA3_Mod", 5), EJournalError);
    EXPECT_THROW(Runs(), EJournalError);
    EXPECT_EQ(fs::directory_iterator(dir.Path() / "outside")->path().filename(), "victim.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "outside"), fs::directory_iterator()), 1);
}

// A journal that is a link is not read through.
TEST_F(PlantedJournal, AJournalThatIsALinkIsDamaged) {
    dir.Write("outside/run.journal", StartedWithFonts().Data());
    fs::create_symlink(dir.Path() / "outside/run.journal", Journals() / "run-000001.journal");
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_NE(Runs()[0].Damage.find("not a regular file"), std::string::npos) << Runs()[0].Damage;
}
#endif

// A file system on which making a new file fails a given number of times.
class RefusingNewFiles final : public TFileSystem {
public:
    explicit RefusingNewFiles(int refusals) : refusals_(refusals) {}
    std::unique_ptr<TStream> Open(const std::string& path, TFileMode mode) override {
        if (mode == TFileMode::CreateNew && refusals_-- > 0) throw EFOpenError("Cannot open file. File exists");
        return TFileSystem::Open(path, mode);
    }

private:
    int refusals_;
};

// A number whose journal cannot be made is passed over for the next, up to
// a bound; past it the run gets no journal and is told why.
TEST_F(PlantedJournal, ANumberThatCannotBeMadeIsPassedOver) {
    RefusingNewFiles twice(2);
    EXPECT_EQ(TJournalWriter::Create(twice, Game().string(), "m", 1)->FileName(), "run-000003.journal");
    RefusingNewFiles always(1000);
    try {
        TJournalWriter::Create(always, Game().string(), "m", 1);
        ADD_FAILURE() << "a journal was made";
    } catch (const EJournalError& error) {
        EXPECT_NE(std::string(error.what()).find("File exists"), std::string::npos) << error.what();
    }
    // Past the highest number, from the first free one.
    Plant(StartedWithFonts(), "run-999999.journal");
    EXPECT_EQ(TJournalWriter::Create(DiskFileSystem(), Game().string(), "m", 1)->FileName(), "run-000001.journal");
}

// Run numbers come from journals: a stray name blocks no run, and a number
// another name takes (a cache file, a journal's name in another case) is
// passed over, so the run's own files never meet it.
TEST_F(PlantedJournal, StrayNamesBlockNoRun) {
    test::WriteFileBytes(Journals() / "RUN-999999.cache-7", {});
    EXPECT_EQ(TJournalWriter::Create(DiskFileSystem(), Game().string(), "m", 1)->FileName(), "run-000001.journal");
    test::WriteFileBytes(Journals() / "run-000002.CACHE-1", {});
    test::WriteFileBytes(Journals() / "Run-000003.Journal", {});
    EXPECT_EQ(TJournalWriter::Create(DiskFileSystem(), Game().string(), "m", 1)->FileName(), "run-000004.journal");
}

// A file of another length than the run recorded is another file: its
// ranges are left alone, forced or not, and history calls the run stale.
TEST_F(PlantedJournal, AFileOfAnotherLengthIsLeftAlone) {
    JournalBuilder journal;
    journal.Start().Range("fonts.txd", 28, 16000, Filled(4, 7), Filled(4, 1));  // interrupted: no End
    Plant(journal);
    const std::string line = HistoryLine(Runs()[0], Game().string());
    EXPECT_NE(line.find("stale: fonts.txd has another length"), std::string::npos) << line;
    for (const bool force : {false, true}) {
        const TUndoOutcome outcome = Undo(false, force);
        EXPECT_EQ(outcome.RangesOtherLength, 1);
        EXPECT_FALSE(outcome.Complete());
        EXPECT_EQ(Read("game/fonts.txd"), Filled(100, 1));
    }
    fs::remove(Game() / "fonts.txd");
    EXPECT_NE(HistoryLine(Runs()[0], Game().string()).find("stale: fonts.txd is missing"), std::string::npos);
}

// Which ranges holding neither the old nor the new bytes may be put back
// without --force: only those whose write an interrupted run may have cut
// short (any range in a version-1 journal, the last batch's in version 2).
struct MixCase {
    const char* name;
    uint32_t version;
    bool ended;
    bool firstBack, secondBack;  // fonts.txd bytes 0..3 and 50..53
};

class MixedRange : public PlantedJournal, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixedRange, IsPutBackOnlyWhereItsWriteMayHaveBeenCutShort) {
    const MixCase& c = GetParam();
    JournalBuilder journal(c.version);
    journal.Start();
    if (c.version == 2) journal.Batch(0);
    journal.Range("fonts.txd", 0, 100, Filled(4, 7), Filled(4, 3));
    if (c.version == 2) journal.Batch(1);
    journal.Range("fonts.txd", 50, 100, Filled(4, 7), Filled(4, 3));
    if (c.ended) journal.End();
    Plant(journal);
    // fonts.txd holds 0x01: neither the old (0x07) nor the new (0x03) bytes.
    const TUndoOutcome outcome = Undo();
    Bytes expected = Filled(100, 1);
    if (c.firstBack) std::fill(expected.begin(), expected.begin() + 4, 7);
    if (c.secondBack) std::fill(expected.begin() + 50, expected.begin() + 54, 7);
    EXPECT_EQ(Read("game/fonts.txd"), expected);
    EXPECT_EQ(outcome.RangesChanged, (c.firstBack ? 0 : 1) + (c.secondBack ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, MixedRange,
                         ::testing::Values(MixCase{"v1_interrupted", 1, false, true, true},
                                           MixCase{"v1_ended", 1, true, false, false},
                                           MixCase{"v2_interrupted", 2, false, false, true},
                                           MixCase{"v2_ended", 2, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A RangeUpdate names the bytes a later write of the run left in an earlier
// range: the range holding them is the run's and is put back.
TEST_F(PlantedJournal, TheLatestHashOfARangeCounts) {
    JournalBuilder journal(2);
    journal.Start().Batch(0).Range("fonts.txd", 0, 100, Filled(8, 7), Filled(8, 3));
    journal.Batch(1).RangeUpdate(0, Filled(8, 1)).End();
    Plant(journal);
    const TJournalRun run = Runs()[0];
    ASSERT_EQ(run.Ranges.size(), 1u);
    EXPECT_EQ(run.Ranges[0].Batch, 1);
    EXPECT_EQ(run.LastBatch, 1);
    const TUndoOutcome outcome = Undo();
    EXPECT_TRUE(outcome.Complete()) << ::testing::PrintToString(outcome.Lines);
    Bytes expected = Filled(100, 1);
    std::fill(expected.begin(), expected.begin() + 8, 7);
    EXPECT_EQ(Read("game/fonts.txd"), expected);
}

// A journal file far longer than its entries (a hole after them) reads as
// its entries; every answer names the folder it looked in.
TEST_F(PlantedJournal, ALongTailAfterTheEntriesIsNotRead) {
    JournalBuilder journal;
    journal.Start().Range("fonts.txd", 0, 100, Filled(4, 7), Filled(4, 1)).End();
    Plant(journal);
    fs::resize_file(Journals() / "run-000001.journal", uintmax_t{3} << 30);
    const TJournalRun run = Runs()[0];
    EXPECT_FALSE(run.Damaged()) << run.Damage;
    EXPECT_EQ(run.ValidLength, static_cast<int64_t>(journal.Data().size()));
    const TUndoOutcome outcome = Undo();
    EXPECT_EQ(outcome.RunsUndone, 1);
    EXPECT_NE(outcome.Lines.front().find(JournalFolder(Game().string())), std::string::npos) << outcome.Lines.front();
    EXPECT_EQ(Undo().Lines.back(), "nothing to undo in " + JournalFolder(Game().string()));
}

}  // namespace
}  // namespace gta3
