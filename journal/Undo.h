// Putting back what patch runs overwrote, from their undo journals (see
// Journal.h), newest run first.
//
// Undo reads each range's bytes as the file holds them now. A range is put
// back only while its file has the length the run recorded: a file of
// another length is another file (a reinstall, say) and is left alone and
// reported, forced or not. A range holding the run's new bytes is written
// back; one holding the old bytes already is left (never written, or put
// back before); one holding neither was changed since by something else and
// is left alone and reported, unless forced or its write may have been cut
// short by the end of an interrupted run (TJournalRun::MayHoldMix). Before
// writing, the list of ranges to write back goes to the journal, flushed; an
// undo killed part way and run again writes the same list again, so it ends
// with the same bytes. Cache files the run moved aside are moved back. A run
// is marked undone once every range and cache file is back.
//
// A damaged journal (see Journal.h) is never written from: undo stops there,
// or, asked to skip damaged journals, leaves it and goes on to older runs.
// Old bytes are read from the journal file in bounded pieces as each range
// is judged and written, so undo holds none of them at once.
#pragma once

#include <string>
#include <vector>

#include "FileSystem.h"
#include "Journal.h"

namespace gta3 {

struct TUndoOutcome {
    std::string Folder;              // the journal folder looked in
    std::vector<std::string> Lines;  // what was done, one line each
    int RunsUndone = 0;
    int RangesWritten = 0;
    int RangesAlreadyBack = 0;  // held their old bytes: never written, or put back before
    int RangesChanged = 0;      // changed since the run and left alone
    int RangesOtherLength = 0;  // their file has another length now: left alone
    int Failures = 0;           // files that could not be opened, read, written or moved
    int RunsDamaged = 0;        // a damaged journal stopped undo
    int RunsSkipped = 0;        // damaged journals left as they are
    bool NothingToUndo = false;
    int LinesLeftOut = 0;  // past kMaxLines
    static constexpr size_t kMaxLines = 1000;
    // Adds a line, or past kMaxLines counts it as left out; a line saying
    // how a run ended is added `always`.
    void Say(std::string line, bool always = false);
    bool Complete() const { return RangesChanged == 0 && RangesOtherLength == 0 && Failures == 0 && RunsDamaged == 0; }
};

class TUndo {
public:
    // `base`: the runs' base folder, a path of its own (absolute, as the
    // callers give it); nothing is looked up from the current folder.
    TUndo(TFileSystem& fs, std::string base) : fs_(fs), base_(std::move(base)) {}

    // Undoes the newest run not yet undone, or every such run (newest first)
    // with `all`, stopping at a run that could not be completed. `force`
    // also writes back ranges changed since. A damaged journal stops it,
    // unless `skipDamaged`, which leaves such journals and goes on.
    TUndoOutcome UndoRuns(bool all, bool force, bool skipDamaged = false);
    void UndoRun(const TJournalRun& run, bool force, TUndoOutcome& outcome);

private:
    TFileSystem& fs_;
    std::string base_;
};

// One line for `history`: number, when, which mod, textures written, state;
// for a damaged journal, why.
std::string HistoryLine(const TJournalRun& run);
// The same, and whether the files the run wrote still match it: a run not
// undone whose files are missing or of another length is "stale".
std::string HistoryLine(const TJournalRun& run, const std::string& base);

}  // namespace gta3
