// Putting back what patch runs overwrote, from their undo journals (see
// Journal.h): the newest run, every run newest first, or any one run while
// the later runs stay.
//
// The rule, per byte of every game file: once run N is taken back, a byte
// holds the value of the latest still-applied run that wrote it, else the
// byte the game had. So of N's bytes, those no later still-applied run
// wrote get N's old bytes back; those a later one (the earliest such run
// M) wrote keep M's bytes, and M's journal gets N's old bytes for them in
// an OldBytes entry, so that taking M back later gives what the file held
// before N. A run's old bytes are its ranges' own with its OldBytes entries
// over them. Undo reads the later runs' range tables, and of their old
// bytes only those over N's ranges.
//
// Undo judges each range of N by its bytes as N left them: the file's where
// no later run wrote, the later run's old bytes where one did. A range is
// put back only while its file has the length the run recorded: a file of
// another length is another file (a reinstall, say) and is left alone and
// reported, forced or not. A range holding the run's new bytes is put back;
// one holding the old bytes already is left (never written, or put back
// before); one holding neither was changed since by something else and is
// left alone and reported, unless forced or its write may have been cut
// short by the end of an interrupted run (TJournalRun::MayHoldMix).
//
// Order, so that an undo killed at any moment and run again ends with the
// same bytes: the list of ranges to put back goes to N's journal (UndoBegun),
// flushed; then the OldBytes entries to the later runs' journals, each
// flushed; then the game bytes, flushed; then the cache files (see
// PutBackCache in Undo.cpp); then Undone.
// Run again, undo takes the listed ranges and does every step again (an
// OldBytes entry only where the later run's old bytes differ). Cache files
// are brought back once no run is still applied: the game's original cache,
// the one the earliest run still holding a cache moved aside (otherwise they
// would not match the game; they stay in the journal folder). A run is
// marked undone once every range is back or handed over.
//
// A damaged journal (see Journal.h) is never written from: undo stops there,
// or, asked to skip damaged journals, leaves it and goes on (a damaged later
// run then counts as not applied). Old bytes are read from the journal file
// in bounded pieces as each range is judged and written, so undo holds none
// of them at once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "GameFolderLock.h"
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
    int RangesKept = 0;         // put back with some bytes kept by later runs (their old bytes handed over)
    std::map<int, int> KeptBy;  // a later run's number: the ranges it keeps bytes of
    // Nothing was done: the run asked for is not there, wrote nothing or
    // was taken back already.
    bool Refused = false;
    bool NothingToUndo = false;
    int LinesLeftOut = 0;  // past kMaxLines
    static constexpr size_t kMaxLines = 1000;
    // Adds a line, or past kMaxLines counts it as left out; a line saying
    // how a run ended is added `always`.
    void Say(std::string line, bool always = false);
    bool Complete() const {
        return RangesChanged == 0 && RangesOtherLength == 0 && Failures == 0 && RunsDamaged == 0 && !Refused;
    }
};

class TUndo {
public:
    // `base`: the runs' base folder, a path of its own (absolute, as the
    // callers give it); nothing is looked up from the current folder. Each
    // undo holds the game folder's lock (see GameFolderLock.h) throughout;
    // `waiting` says whether it waits for another gta3patch holding it or
    // raises EGameFolderBusy.
    TUndo(TFileSystem& fs, std::string base, TLockWaiting waiting = {})
        : fs_(fs), base_(std::move(base)), waiting_(std::move(waiting)) {}

    // Undoes the newest run not yet undone, or every such run (newest first)
    // with `all`, stopping at a run that could not be completed. `force`
    // also writes back ranges changed since. A damaged journal stops it,
    // unless `skipDamaged`, which leaves such journals and goes on.
    TUndoOutcome UndoRuns(bool all, bool force, bool skipDamaged = false);
    // Takes back run `number` alone, keeping what later runs wrote. A damaged
    // later journal stops it, unless `skipDamaged`.
    TUndoOutcome UndoRunNumbered(int number, bool force, bool skipDamaged = false);
    // Takes back `run` (read whole), keeping what later runs wrote; holds the
    // game folder's lock meanwhile. A damaged later journal stops it.
    void UndoRun(const TJournalRun& run, bool force, TUndoOutcome& outcome);

private:
    // UndoRun, with the lock held by the caller; a damaged later journal
    // stops it unless `skipDamaged`.
    void UndoRun(const TJournalRun& run, bool force, TUndoOutcome& outcome, bool skipDamaged);
    // The still-applied runs after `run`, oldest first, each cut to the
    // ranges over `run`'s; false (after saying so) when a damaged one stops undo.
    bool LaterRuns(const TJournalRun& run, bool skipDamaged, TUndoOutcome& outcome, std::vector<TJournalRun>& later);
    void UndoAmong(const TJournalRun& run, const std::vector<TJournalRun>& later, bool force, TUndoOutcome& outcome);
    void PutBackCache(const TJournalRun& run, const std::vector<TJournalRun>& later, TUndoOutcome& outcome);

    TFileSystem& fs_;
    std::string base_;
    TLockWaiting waiting_;
};

// One line for `history`: number, when, which mod (its file name and the
// first 12 hex digits of its SHA-256), textures written, state (applied,
// interrupted, partly undone, undone); for a damaged journal, why.
std::string HistoryLine(const TJournalRun& run);
// The same, and whether the files the run wrote still match it: a run not
// undone whose files are missing or of another length is "stale".
std::string HistoryLine(const TJournalRun& run, const std::string& base);
// Why `run` holds nothing of the game any more (a file it wrote is missing
// or has another length), or empty; for a run not undone.
std::string StaleReason(const TJournalRun& run, const std::string& base);

}  // namespace gta3
