// Putting back what patch runs overwrote, from their undo journals (see
// Journal.h), newest run first.
//
// Undo reads each range's bytes as the file holds them now. A range holding
// the run's new bytes is written back; one holding the old bytes already is
// left (never written, or put back before); one holding neither was changed
// since by something else and is left alone and reported, unless forced or
// the run was interrupted (its last writes may have been cut short). Before
// writing, the list of ranges to write back goes to the journal, flushed; an
// undo killed part way and run again writes the same list again, so it ends
// with the same bytes. Cache files the run moved aside are moved back. A run
// is marked undone once every range and cache file is back.
#pragma once

#include <string>
#include <vector>

#include "FileSystem.h"
#include "Journal.h"

namespace gta3 {

struct TUndoOutcome {
    std::vector<std::string> Lines;  // what was done, one line each
    int RunsUndone = 0;
    int RangesWritten = 0;
    int RangesAlreadyBack = 0;  // held their old bytes: never written, or put back before
    int RangesChanged = 0;      // changed since the run and left alone
    int Failures = 0;           // files that could not be opened, read, written or moved
    bool NothingToUndo = false;
    bool Complete() const { return RangesChanged == 0 && Failures == 0; }
};

class TUndo {
public:
    // `base`: the runs' base folder ("" for the current folder).
    TUndo(TFileSystem& fs, std::string base) : fs_(fs), base_(std::move(base)) {}

    // Undoes the newest run not yet undone, or every such run (newest first)
    // with `all`, stopping at a run that could not be completed. `force`
    // also writes back ranges changed since.
    TUndoOutcome UndoRuns(bool all, bool force);
    void UndoRun(const TJournalRun& run, bool force, TUndoOutcome& outcome);

private:
    TFileSystem& fs_;
    std::string base_;
};

// One line for `history`: number, when, which mod, textures written, state.
std::string HistoryLine(const TJournalRun& run);

}  // namespace gta3
