/*
 * Puts back the bytes that journaled runs overwrote, and words a run's history line. UndoRuns
 * takes the runs from the newest and hands those still to undo to UndoRun, which keeps a fixed
 * order: judge the ranges, write the chosen list to the journal, write the old bytes, flush the
 * files, move cache files home, mark the run undone. A range that cannot be read while judging
 * ends the run before its journal or files are written. The steps share one TUndoOutcome, whose
 * counters decide whether a run is marked undone and an older one may follow.
 */
#include "Undo.h"

#include <ctime>
#include <deque>
#include <map>
#include <memory>

#include "HostPath.h"
#include "TextureInjection.h"

namespace gta3 {

namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string RangeName(const TJournalRange& range) {
    return range.Path + " at " + std::to_string(range.Position) + " (" + std::to_string(range.OldBytes.size()) +
           " bytes)";
}

std::string LocalTime(int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &time);
#else
    localtime_r(&time, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// The game files a run's ranges name, each opened once, for reading and
// writing, unshared.
class TTargets {
public:
    TTargets(TFileSystem& fs, const std::string& base) : fs_(fs), base_(base) {}
    TStream& Open(const std::string& path) {
        auto found = files_.find(path);
        if (found == files_.end()) {
            auto file = fs_.Open(JoinPath(base_, path), TFileMode::ReadWriteExclusive);
            found = files_.emplace(path, std::move(file)).first;
            // The view refers to the stream itself, which the map's unique_ptr keeps at one
            // address however many files are opened later.
            views_.emplace(path, std::make_unique<TPlannedView>(*found->second));
        }
        return *found->second;
    }
    TPlannedView& View(const std::string& path) {
        Open(path);
        return *views_.at(path);
    }
    void FlushWritten(TUndoOutcome& outcome) {
        for (const std::string& path : written_) {
            try {
                files_.at(path)->Flush();
            } catch (const std::exception& error) {
                // Counted as a failure, so UndoRun does not mark the run undone over bytes that
                // may not have reached the disk.
                ++outcome.Failures;
                outcome.Lines.push_back("flushing " + path + " failed: " + DescribeError(error));
            }
        }
    }
    void Written(const std::string& path) { written_.push_back(path); }

private:
    TFileSystem& fs_;
    const std::string& base_;
    std::map<std::string, std::unique_ptr<TStream>> files_;
    std::map<std::string, std::unique_ptr<TPlannedView>> views_;
    std::vector<std::string> written_;
};

enum class TRangeState { New, Old, Neither };

// Compares a range's place with what the run found there and what it left. The old bytes are
// compared whole; for the new ones only NewHash is at hand. Old is tested first, so a range whose
// new bytes equal its old ones counts as back. A file of another length is Neither, even where the
// bytes match.
TRangeState StateOf(TStream& view, const TJournalRange& range) {
    std::vector<uint8_t> now(range.OldBytes.size());
    const auto count = static_cast<int64_t>(now.size());
    if (view.Size() != range.TargetLength || view.ReadAt(range.Position, now.data(), count) != count)
        return TRangeState::Neither;
    if (now == range.OldBytes) return TRangeState::Old;
    return Sha256(now.data(), now.size()) == range.NewHash ? TRangeState::New : TRangeState::Neither;
}

}  // namespace

TUndoOutcome TUndo::UndoRuns(bool all, bool force) {
    TUndoOutcome outcome;
    std::vector<TJournalRun> runs = ReadJournals(fs_, base_);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (run->Undone || !run->Started) continue;
        UndoRun(*run, force, outcome);
        // An older run's bytes show again only once the newer run's are back, so an incomplete run
        // stops the walk even with `all`.
        if (!all || !outcome.Complete()) break;
    }
    outcome.NothingToUndo = outcome.RunsUndone == 0 && outcome.Complete();
    if (outcome.NothingToUndo) outcome.Lines.push_back("nothing to undo");
    return outcome;
}

void TUndo::UndoRun(const TJournalRun& run, bool force, TUndoOutcome& outcome) {
    outcome.Lines.push_back("undoing run " + std::to_string(run.Number) + " of " + LocalTime(run.StartTime) + " (" +
                            BaseName(run.ModFile) + ")" + (run.Ended ? "" : ", which was interrupted"));
    TTargets targets(fs_, base_);
    // The outcome adds up over several runs; these marks tell what this run added.
    const int changedBefore = outcome.RangesChanged;
    const int failuresBefore = outcome.Failures;

    // Which ranges to write back, in which order: newest first, each judged
    // as the file will be once the newer ones are back.
    std::vector<uint32_t> order = run.UndoRanges;
    // The views keep pointers to these writes. A deque leaves its elements where they are when it
    // grows at the end; a vector could move them.
    std::deque<TPlannedWrite> planned;
    if (!run.UndoBegun || force) {
        order.clear();
        for (size_t i = run.Ranges.size(); i-- > 0;) {
            const TJournalRange& range = run.Ranges[i];
            TRangeState state = TRangeState::Neither;
            try {
                // The view shows the file as the writes planned so far will leave it. Say range 0
                // turned A into B and range 1, at the same place, B into C: the file holds C, so
                // range 1 is New and B is planned; range 0 then reads B, is New too, and A is
                // planned. Read from the file itself, range 0 would find C and be Neither.
                state = StateOf(targets.View(range.Path), range);
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Lines.push_back("cannot read " + RangeName(range) + ": " + DescribeError(error));
                continue;
            }
            const bool cutShort = state == TRangeState::Neither && !run.Ended;
            if (state == TRangeState::Old) {
                ++outcome.RangesAlreadyBack;
                continue;
            }
            if (state == TRangeState::Neither && !cutShort && !force) {
                ++outcome.RangesChanged;
                outcome.Lines.push_back("left alone, changed since the run: " + RangeName(range));
                continue;
            }
            if (state == TRangeState::Neither)
                outcome.Lines.push_back((cutShort ? "put back, its write may have been cut short: "
                                                  : "put back over later changes: ") +
                                        RangeName(range));
            order.push_back(static_cast<uint32_t>(i));
            TPlannedWrite& write = planned.emplace_back();
            write.Position = range.Position;
            write.NewBytes = range.OldBytes;
            targets.View(range.Path).Add(write);
        }
    } else {
        // The journal's list is kept without judging its ranges: one the earlier undo was writing
        // when it stopped may hold neither the old nor the new bytes.
        outcome.Lines.push_back("an earlier undo of this run was cut short: writing its ranges again");
        // The ranges it left alone are still to be reported.
        std::vector<bool> listed(run.Ranges.size(), false);
        for (const uint32_t index : order)
            if (index < listed.size()) listed[index] = true;
        for (size_t i = run.Ranges.size(); i-- > 0;) {
            if (listed[i]) continue;
            try {
                const TRangeState state = StateOf(targets.View(run.Ranges[i].Path), run.Ranges[i]);
                if (state == TRangeState::Old) continue;
                if (state == TRangeState::New) {
                    order.push_back(static_cast<uint32_t>(i));
                    continue;
                }
                ++outcome.RangesChanged;
                outcome.Lines.push_back("left alone, changed since the run: " + RangeName(run.Ranges[i]));
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Lines.push_back("cannot read " + RangeName(run.Ranges[i]) + ": " + DescribeError(error));
            }
        }
    }

    if (outcome.Failures != failuresBefore) {
        // Not knowing every range's state, nothing is written.
        outcome.Lines.push_back("run " + std::to_string(run.Number) + " not undone");
        return;
    }
    try {
        std::unique_ptr<TJournalWriter> journal = TJournalWriter::Reopen(fs_, base_, run);
        if (!run.UndoBegun || force) {
            // This must be flushed before the first old byte is written: after a kill, the next
            // undo takes this list instead of judging half-written ranges as changed.
            journal->AddUndoBegun(Now(), order);
            journal->Flush();
        }
        // The order is newest first, so where ranges overlap the oldest bytes are written last and
        // stay.
        for (const uint32_t index : order) {
            if (index >= run.Ranges.size()) continue;
            const TJournalRange& range = run.Ranges[index];
            try {
                TStream& file = targets.Open(range.Path);
                const auto count = static_cast<int64_t>(range.OldBytes.size());
                if (file.WriteAt(range.Position, range.OldBytes.data(), count) != count)
                    throw EWriteError("Stream write error");
                targets.Written(range.Path);
                ++outcome.RangesWritten;
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Lines.push_back("cannot write back " + RangeName(range) + ": " + DescribeError(error));
            }
        }
        // Done before the run is marked undone, so that the journal does not run ahead of the
        // files.
        targets.FlushWritten(outcome);

        for (auto file = run.CacheFiles.rbegin(); file != run.CacheFiles.rend(); ++file) {
            const std::string stored = JoinPath(JoinPath(base_, kJournalFolder), file->StoredName);
            const std::string home = JoinPath(base_, file->Path);
            try {
                // A file no longer stored but in its place counts as back already and needs
                // nothing; one missing from both places is a failure.
                if (FileExists(stored)) {
                    fs_.RenameDurably(stored, home);
                    outcome.Lines.push_back("texture cache file back: " + file->Path);
                } else if (!FileExists(home)) {
                    throw EFOpenError("it is neither in " + std::string(kJournalFolder) + " nor in its place");
                }
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Lines.push_back("cannot put back " + file->Path + ": " + DescribeError(error));
            }
        }

        // Failures cover flushes and cache files too. A run that falls short here stays open for
        // another undo.
        if (outcome.RangesChanged == changedBefore && outcome.Failures == failuresBefore) {
            journal->AddUndone(Now());
            journal->Flush();
            ++outcome.RunsUndone;
            outcome.Lines.push_back("run " + std::to_string(run.Number) + " undone");
        } else {
            outcome.Lines.push_back("run " + std::to_string(run.Number) + " not completely undone");
        }
    } catch (const std::exception& error) {
        ++outcome.Failures;
        outcome.Lines.push_back("cannot update the journal " + run.FileName + ": " + DescribeError(error));
    }
}

std::string HistoryLine(const TJournalRun& run) {
    if (!run.Started) return "run " + std::to_string(run.Number) + "  interrupted before it wrote anything";
    std::string state = "done";
    // Later tests override earlier ones: a run interrupted, then undone in full, shows as
    // "undone".
    if (!run.Ended) state = "interrupted";
    if (run.UndoBegun) state = "partly undone";
    if (run.Undone) state = "undone";
    // An interrupted run has no final count, so its journaled ranges give the upper bound: 3
    // ranges read "3 textures at most written".
    const int written = run.Ended ? run.TexturesWritten : static_cast<int>(run.Ranges.size());
    std::string line = "run " + std::to_string(run.Number) + "  " + LocalTime(run.StartTime) + "  " +
                       BaseName(run.ModFile) + "  " + std::to_string(written) +
                       (written == 1 ? " texture" : " textures") + (run.Ended ? " written" : " at most written") +
                       "  " + state;
    if (!run.CacheFiles.empty()) line += " (texture cache moved aside)";
    return line;
}

}  // namespace gta3
