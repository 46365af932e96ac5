#include "Undo.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "Paths.h"
#include "LocalTime.h"

namespace gta3 {

namespace {

// Old and current bytes are compared and copied in pieces of this size.
constexpr int64_t kPiece = 64 << 10;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string RangeName(const TJournalRange& range) {
    return range.Path + " at " + std::to_string(range.Position) + " (" + std::to_string(range.Count) + " bytes)";
}

// A game-file path as the player knows it: "\" between folders.
std::string ShownPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string LocalTime(int64_t seconds) { return LocalTimeText(seconds, "%Y-%m-%d %H:%M:%S"); }


// Where undo is to put old bytes back in one file, so that older ranges of
// that file are judged as it will be once the newer ones are back: disjoint
// pieces by their start, each naming where its bytes lie in the journal.
class TPlannedBack {
public:
    void Add(int64_t position, int64_t count, int64_t journalAt) {
        if (count <= 0) return;
        const int64_t end = position + count;
        auto at = pieces_.lower_bound(position);
        if (at != pieces_.begin()) {
            const auto before = std::prev(at);
            if (before->second.End > position) {
                const TPiece whole = before->second;
                before->second.End = position;
                if (whole.End > end) pieces_[end] = {whole.End, whole.JournalAt + (end - before->first)};
            }
        }
        at = pieces_.lower_bound(position);
        while (at != pieces_.end() && at->first < end) {
            const TPiece piece = at->second;
            const int64_t start = at->first;
            at = pieces_.erase(at);
            if (piece.End > end) {
                pieces_[end] = {piece.End, piece.JournalAt + (end - start)};
                break;
            }
        }
        pieces_[position] = {end, journalAt};
    }

    // Puts over `bytes`, the file's bytes from `position`, those planned to
    // be back there.
    void Overlay(TStream& journal, int64_t position, uint8_t* bytes, int64_t count) const {
        const int64_t end = position + count;
        auto at = pieces_.upper_bound(position);
        if (at != pieces_.begin()) --at;
        for (; at != pieces_.end() && at->first < end; ++at) {
            const int64_t from = std::max(at->first, position);
            const int64_t to = std::min(at->second.End, end);
            if (from >= to) continue;
            const int64_t length = to - from;
            if (journal.ReadAt(at->second.JournalAt + (from - at->first), bytes + (from - position), length) != length)
                throw EReadError("Stream read error: the journal ended early");
        }
    }

private:
    struct TPiece {
        int64_t End;
        int64_t JournalAt;
    };
    std::map<int64_t, TPiece> pieces_;
};

// The game files a run's ranges name, each opened once, for reading and
// writing, unshared.
class TTargets {
public:
    TTargets(TFileSystem& fs, const std::string& base) : fs_(fs), base_(base) {}
    // A file that could not be opened is not tried again: its ranges all
    // fail as the first did.
    TStream& Open(const std::string& path) {
        auto found = files_.find(path);
        if (found != files_.end()) return *found->second;
        if (const auto failed = failed_.find(path); failed != failed_.end()) throw EFOpenError(failed->second);
        try {
            return *files_.emplace(path, fs_.Open(JoinPath(base_, path), TFileMode::ReadWriteExclusive)).first->second;
        } catch (const EFOpenError& error) {
            failed_.emplace(path, error.Message());
            throw;
        }
    }
    TPlannedBack& Planned(const std::string& path) { return planned_[path]; }
    void FlushWritten(TUndoOutcome& outcome) {
        for (const std::string& path : written_) {
            try {
                files_.at(path)->Flush();
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Say("flushing " + path + " failed: " + DescribeError(error));
            }
        }
    }
    void Written(const std::string& path) {
        if (std::find(written_.begin(), written_.end(), path) == written_.end()) written_.push_back(path);
    }

private:
    TFileSystem& fs_;
    const std::string& base_;
    std::map<std::string, std::unique_ptr<TStream>> files_;
    std::map<std::string, std::string> failed_;
    std::map<std::string, TPlannedBack> planned_;
    std::vector<std::string> written_;
};

enum class TRangeState { New, Old, Neither, OtherLength };

// The range's bytes as the file will hold them once the planned ones are
// back, against its old bytes and the hash of its new ones, piece by piece.
TRangeState StateOf(TStream& file, const TPlannedBack& planned, TStream& journal, const TJournalRange& range) {
    if (file.Size() != range.TargetLength) return TRangeState::OtherLength;
    const auto piece = static_cast<size_t>(std::min(range.Count, kPiece));
    std::vector<uint8_t> now(piece), old(piece);
    bool same = true;
    TSha256 hash;
    for (int64_t done = 0; done < range.Count;) {
        const int64_t take = std::min<int64_t>(range.Count - done, kPiece);
        if (file.ReadAt(range.Position + done, now.data(), take) != take) return TRangeState::Neither;
        planned.Overlay(journal, range.Position + done, now.data(), take);
        ReadOldBytes(journal, range, done, old.data(), take);
        same = same && std::memcmp(now.data(), old.data(), static_cast<size_t>(take)) == 0;
        hash.Update(now.data(), static_cast<size_t>(take));
        done += take;
    }
    if (same) return TRangeState::Old;
    return hash.Finish() == range.NewHash ? TRangeState::New : TRangeState::Neither;
}

void WriteBack(TStream& file, TStream& journal, const TJournalRange& range) {
    std::vector<uint8_t> old(static_cast<size_t>(std::min(range.Count, kPiece)));
    for (int64_t done = 0; done < range.Count;) {
        const int64_t take = std::min<int64_t>(range.Count - done, kPiece);
        ReadOldBytes(journal, range, done, old.data(), take);
        if (file.WriteAt(range.Position + done, old.data(), take) != take) throw EWriteError("Stream write error");
        done += take;
    }
}

std::string OtherLengthLine(const TJournalRange& range) {
    return "left alone, " + range.Path + " has another length than the run left: " + RangeName(range);
}

}  // namespace

void TUndoOutcome::Say(std::string line, bool always) {
    if (always || Lines.size() < kMaxLines) {
        Lines.push_back(std::move(line));
        return;
    }
    ++LinesLeftOut;
}

TUndoOutcome TUndo::UndoRuns(bool all, bool force, bool skipDamaged) {
    TUndoOutcome outcome;
    outcome.Folder = JournalFolder(base_);
    const std::vector<std::string> names = JournalNames(fs_, base_);
    // One journal in memory at a time, newest first.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const TJournalRun run = ReadJournalOrDamage(fs_, outcome.Folder, *name);
        if (run.Damaged()) {
            const std::string what = "run " + std::to_string(run.Number) + " in " + outcome.Folder + " is damaged (" +
                                     run.Damage + ")";
            if (!skipDamaged) {
                ++outcome.RunsDamaged;
                outcome.Say(what + ": nothing of it is written back; undo stops here", true);
                break;
            }
            ++outcome.RunsSkipped;
            outcome.Say(what + ": left as it is", true);
            continue;
        }
        if (run.Undone || !run.Started) continue;
        UndoRun(run, force, outcome);
        if (!all || !outcome.Complete()) break;
    }
    outcome.NothingToUndo = outcome.RunsUndone == 0 && outcome.Complete();
    if (outcome.NothingToUndo) outcome.Say("nothing to undo in " + outcome.Folder, true);
    // The last line says how it ended; lines left out are counted before it.
    if (outcome.LinesLeftOut > 0) {
        // Built piece by piece: g++ 12 misreads a chain of + here (-Wrestrict).
        std::string note = std::to_string(outcome.LinesLeftOut);
        note.insert(0, 1, '(');
        note += " more lines left out)";
        outcome.Lines.push_back(std::move(note));
    }
    return outcome;
}

void TUndo::UndoRun(const TJournalRun& run, bool force, TUndoOutcome& outcome) {
    outcome.Say("undoing run " + std::to_string(run.Number) + " of " + LocalTime(run.StartTime) + " (" +
                            HostFileName(run.ModFile) + ") from " + JournalFolder(base_) +
                            (run.Ended ? "" : ", which was interrupted"),
                true);
    const int changedBefore = outcome.RangesChanged + outcome.RangesOtherLength;
    const int failuresBefore = outcome.Failures;

    // The journal is held from here on: its old bytes are read from it as
    // they are needed, and undo's own entries go to its end.
    std::unique_ptr<TJournalWriter> journal;
    try {
        journal = TJournalWriter::Reopen(fs_, base_, run);
    } catch (const std::exception& error) {
        ++outcome.Failures;
        outcome.Say("cannot open the journal " + run.FileName + ": " + DescribeError(error));
        outcome.Say("run " + std::to_string(run.Number) + " not undone", true);
        return;
    }
    TStream& oldBytes = journal->File();
    TTargets targets(fs_, base_);

    // Which ranges to write back, in which order: newest first, each judged
    // as the file will be once the newer ones are back.
    std::vector<uint32_t> order = run.UndoRanges;
    if (!run.UndoBegun || force) {
        order.clear();
        for (size_t i = run.Ranges.size(); i-- > 0;) {
            const TJournalRange& range = run.Ranges[i];
            TRangeState state = TRangeState::Neither;
            try {
                state = StateOf(targets.Open(range.Path), targets.Planned(range.Path), oldBytes, range);
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Say("cannot read " + RangeName(range) + ": " + DescribeError(error));
                continue;
            }
            if (state == TRangeState::Old) {
                ++outcome.RangesAlreadyBack;
                continue;
            }
            if (state == TRangeState::OtherLength) {
                ++outcome.RangesOtherLength;
                outcome.Say(OtherLengthLine(range));
                continue;
            }
            const bool cutShort = state == TRangeState::Neither && run.MayHoldMix(range);
            if (state == TRangeState::Neither && !cutShort && !force) {
                ++outcome.RangesChanged;
                outcome.Say("left alone, changed since the run: " + RangeName(range));
                continue;
            }
            if (state == TRangeState::Neither)
                outcome.Say((cutShort ? "put back, its write may have been cut short: "
                                                  : "put back over later changes: ") +
                                        RangeName(range));
            order.push_back(static_cast<uint32_t>(i));
            targets.Planned(range.Path).Add(range.Position, range.Count, range.OldBytesAt);
        }
    } else {
        outcome.Say("an earlier undo of this run was cut short: writing its ranges again");
        // The ranges it left alone are still to be reported.
        std::vector<bool> listed(run.Ranges.size(), false);
        for (const uint32_t index : order) listed[index] = true;
        const TPlannedBack none;
        for (size_t i = run.Ranges.size(); i-- > 0;) {
            if (listed[i]) continue;
            const TJournalRange& range = run.Ranges[i];
            try {
                const TRangeState state = StateOf(targets.Open(range.Path), none, oldBytes, range);
                if (state == TRangeState::Old) continue;
                if (state == TRangeState::New) {
                    order.push_back(static_cast<uint32_t>(i));
                    continue;
                }
                if (state == TRangeState::OtherLength) {
                    ++outcome.RangesOtherLength;
                    outcome.Say(OtherLengthLine(range));
                    continue;
                }
                ++outcome.RangesChanged;
                outcome.Say("left alone, changed since the run: " + RangeName(range));
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Say("cannot read " + RangeName(range) + ": " + DescribeError(error));
            }
        }
    }

    if (outcome.Failures != failuresBefore) {
        // Not knowing every range's state, nothing is written.
        outcome.Say("run " + std::to_string(run.Number) + " not undone", true);
        return;
    }
    try {
        if (!run.UndoBegun || force) {
            journal->AddUndoBegun(Now(), order);
            journal->Flush();
        }
        for (const uint32_t index : order) {
            const TJournalRange& range = run.Ranges[index];
            try {
                TStream& file = targets.Open(range.Path);
                if (file.Size() != range.TargetLength) {
                    ++outcome.RangesOtherLength;
                    outcome.Say(OtherLengthLine(range));
                    continue;
                }
                WriteBack(file, oldBytes, range);
                targets.Written(range.Path);
                ++outcome.RangesWritten;
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Say("cannot write back " + RangeName(range) + ": " + DescribeError(error));
            }
        }
        targets.FlushWritten(outcome);

        const std::string folder = JournalFolder(base_);
        for (auto file = run.CacheFiles.rbegin(); file != run.CacheFiles.rend(); ++file) {
            // The stored file by its exact name, and only a regular file
            // itself: nothing a link points at is moved into the game.
            const std::string stored = JoinPath(folder, file->StoredName);
            const std::string home = JoinPath(base_, file->Path);
            try {
                if (IsRegularFileItself(stored)) {
                    fs_.RenameDurably(stored, home);
                    outcome.Say("texture cache file back: " + file->Path);
                } else if (!FileExists(home)) {
                    throw EFOpenError("it is neither in " + std::string(kJournalFolder) + " nor in its place");
                }
            } catch (const std::exception& error) {
                ++outcome.Failures;
                outcome.Say("cannot put back " + file->Path + ": " + DescribeError(error));
            }
        }

        if (outcome.RangesChanged + outcome.RangesOtherLength == changedBefore &&
            outcome.Failures == failuresBefore) {
            journal->AddUndone(Now());
            journal->Flush();
            ++outcome.RunsUndone;
            outcome.Say("run " + std::to_string(run.Number) + " undone", true);
        } else {
            outcome.Say("run " + std::to_string(run.Number) + " not completely undone", true);
        }
    } catch (const std::exception& error) {
        ++outcome.Failures;
        outcome.Say("cannot update the journal " + run.FileName + ": " + DescribeError(error), true);
    }
}

std::string HistoryLine(const TJournalRun& run) {
    if (run.Damaged())
        return "run " + std::to_string(run.Number) + "  damaged: " + run.Damage + " (undo writes nothing of it)";
    if (!run.Started) return "run " + std::to_string(run.Number) + "  interrupted before it wrote anything";
    std::string state = "done";
    if (!run.Ended) state = "interrupted";
    if (run.UndoBegun) state = "partly undone";
    if (run.Undone) state = "undone";
    const int written = run.Ended ? run.TexturesWritten : static_cast<int>(run.Ranges.size());
    std::string line = "run " + std::to_string(run.Number) + "  " + LocalTime(run.StartTime) + "  " +
                       HostFileName(run.ModFile) + "  " + std::to_string(written) +
                       (written == 1 ? " texture" : " textures") + (run.Ended ? " written" : " at most written") +
                       "  " + state;
    if (!run.CacheFiles.empty()) line += " (texture cache moved aside)";
    return line;
}

std::string HistoryLine(const TJournalRun& run, const std::string& base) {
    std::string line = HistoryLine(run);
    if (run.Damaged() || !run.Started || run.Undone) return line;
    std::string stale;
    for (const TJournalFile& file : run.Files) {
        const auto identity = FileIdentity(JoinPath(base, file.Path));
        const char* what = !identity ? " is missing" : identity->size != file.Length ? " has another length" : nullptr;
        if (what) stale += (stale.empty() ? "" : ", ") + ShownPath(file.Path) + what;
    }
    if (!stale.empty()) line += "  stale: " + stale;
    return line;
}

}  // namespace gta3
