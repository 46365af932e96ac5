// The Patcher: one object holding the run state and the objects every run
// uses (the three record tables and the archive reader). A front end creates
// it with its log, open-file dialog and program exit, calls BuildTables()
// once and PatchRun() for each click of the start button.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "FileSystem.h"
#include "Journal.h"
#include "JournaledRanges.h"
#include "ModArchive.h"
#include "PatchRunState.h"
#include "PatchTables.h"
#include "PatcherIO.h"
#include "TextureInjection.h"

namespace gta3 {

// A batch of checked records is written once their replacements and old
// bytes together hold this many bytes (or its group ends): one journal flush
// for the batch, and the run's memory bounded by it. The first batch's
// memory is fresh, and the system clears every page of it at first touch,
// which costs more than the few extra journal flushes of a smaller batch
// (a dozen for the 25 MB of a GTA3-scale mod).
constexpr int64_t kDefaultBatchBytes = 4 << 20;

// How a run treats the game: the defaults are those of the window.
struct TRunOptions {
    // Every check, the same log, but each " - OK!" becomes " - not written
    // (dry run)": no game file is opened for writing and nothing is made.
    bool DryRun = false;
    // Keep the undo journal in "gta3patch-undo" of the base folder (the
    // current folder of the run), and flush the written game files at the
    // end of their group; without it a run cannot be undone.
    bool Journal = true;
    // Leave the game's texture cache (models\txd.img, models\txd.dir,
    // data\CAPS.DAT) where it is after writing into an IMG archive.
    bool KeepCache = false;
    int64_t BatchBytes = kDefaultBatchBytes;
    // Told each manifest record's outcome: its position in the manifest as
    // the mod holds it (from 0, before the sort) and its log line (the
    // group's "Cannot find"/"Error parsing" line for the record that opened
    // a group that failed).
    std::function<void(int position, const std::string& line)> OnRecord;
};

class TPatcher {
public:
    TPatcher(TLogSink& log, TFileChooser& chooser, TProgramExit& exit);
    ~TPatcher();
    TPatcher(const TPatcher&) = delete;
    TPatcher& operator=(const TPatcher&) = delete;

    // Creates EntryTable, TextureTable and ManifestTable and the archive
    // reader "ModArchive1" (Key 0, no callbacks). Runs once; later calls do
    // nothing.
    void BuildTables();

    // One run: asks for the mod file, loads and sorts its manifest and hands
    // every record to the injection, group by group (the records of one
    // game file). Returns when the manifest has been walked or the dialog was
    // cancelled. A manifest that cannot be loaded logs "Error opening
    // mod-file" and ends the program with exit code 0 (if the program exit
    // returns, so does the run). An IMG archive that cannot be opened for
    // writing after its index was made raises out of the run.
    void PatchRun();

    // Where the reasons behind terse log lines go; none by default.
    void SetReasonSink(TReasonSink* sink) { reasons_ = sink; }
    void SetOptions(TRunOptions options) { options_ = std::move(options); }
    // Where game files and the journal are opened; the disk by default.
    void SetFileSystem(TFileSystem& fs) { fs_ = &fs; }

    // What the last run did: the records whose replacement is in place, and
    // the writes that failed (a texture whose write failed, or a target file
    // that did not close cleanly after writes).
    struct TRunSummary {
        int TexturesWritten = 0;
        int WritesFailed = 0;
        // Failures that make the run fail though every record was handled:
        // the journal could not be made or completed, a written game file
        // could not be flushed. Each also went to the reason sink.
        std::vector<std::string> Errors;
        // Said once after a run that moved the game's texture cache aside.
        std::string CacheNote;
        // Groups skipped ("Cannot find") because another program held their
        // game file: unlike a missing file, the run could not do its job.
        int GameFilesInUse = 0;
    };
    const TRunSummary& LastRun() const { return summary_; }

    // The objects BuildTables made (it runs first if it has not yet).
    TPatchTables& Tables();
    TModArchive& ModArchive();
    const TRunState& RunState() const { return state_; }

private:
    void WalkManifest();
    // Closes the previous group's target and opens the group of `imgName`;
    // false (after its log lines) when its game file cannot be opened or
    // indexed.
    bool SwitchGroup(const std::string& imgName);
    bool OpenTest();
    bool IndexGameFile();
    // Closes the group's target; a close that fails after writes counts as
    // a failed write.
    void CloseTarget();
    void Explain(const std::string& line, const std::exception& error);
    void RunError(const std::string& text);
    void Report(int position, const std::string& line);
    int CurrentPosition();
    void ComputeManifestOrder();
    // The records checked since the last batch was written: their old bytes
    // go to the journal with one flush, then they are written and logged.
    void CheckRecord();
    void FinishBatch();
    // Journals the batch's writes (the pieces not journaled before in this
    // run, new hashes for the ranges they change) with one flush; false when
    // that failed.
    bool JournalBatch();
    // After writes of the batch failed: the ranges they touched hold other
    // bytes than journaled, and their hashes are journaled again.
    void JournalFailedWrites(const std::vector<const TPlannedWrite*>& failed);
    TSha256Digest RangeHash(TStream& file, const TJournaledRanges::TRange& range);
    bool JournalReady();
    void FinishJournal();
    void MoveCache();
    std::unique_ptr<TStream> OpenGameFile(const std::string& path);

    struct TBatchItem {
        int Position = -1;
        TCheckedRecord Record;
        uint64_t Write = 0;  // the number placed_ knows its write by
    };

    TLogSink& log_;
    TFileChooser& chooser_;
    TProgramExit& exit_;
    std::unique_ptr<TPatchTables> tables_;
    std::unique_ptr<TModArchive> archive_;
    TReasonSink* reasons_ = nullptr;
    TRunState state_;
    TInjectionBuffers buffers_;
    TRunSummary summary_;
    int groupWrites_ = 0;
    TRunOptions options_;
    TFileSystem* fs_ = &DiskFileSystem();
    std::vector<int> manifestOrder_;  // by sorted index: the position before the sort
    std::deque<TBatchItem> batch_;  // a deque: the view holds pointers into it
    int64_t batchBytes_ = 0;
    std::unique_ptr<TPlannedView> view_;
    std::unique_ptr<TJournalWriter> journal_;
    bool journalFailed_ = false;
    std::string targetJournalPath_;  // the group's target as the journal names it
    TJournaledRanges journaled_;      // what this run's journal holds
    uint32_t journalBatches_ = 0;     // Batch entries written
    TPlacedEntries placed_;           // in the group's target
    uint64_t writesPlanned_ = 0;
    std::vector<uint8_t> rangeBytes_;  // a range's bytes, read to hash them
    std::set<std::string> writtenArchives_;  // IMG archives the run wrote into
};

}  // namespace gta3
