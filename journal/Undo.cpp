#include "Undo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <utility>

#include "BytePieces.h"
#include "GameFolder.h"
#include "GameFolderLock.h"
#include "LocalTime.h"
#include "Paths.h"
#include "RangeMatch.h"

namespace gta3 {

namespace {

// Old and current bytes are compared and copied in pieces of this size.
constexpr int64_t kPiece = 64 << 10;

std::string RangeName(const TJournalRange& range) {
    return range.Path + " at " + std::to_string(range.Position) + " (" + std::to_string(range.Count) + " bytes)";
}

std::string LocalTime(int64_t seconds) { return LocalTimeText(seconds, "%Y-%m-%d %H:%M:%S"); }


// The game files a run's ranges name, each opened once, for reading and
// writing, unshared.
class TTargets {
public:
    TTargets(TFileSystem& fs, const std::string& base) : game_(fs, base) {}
    // A file that could not be opened is not tried again: its ranges all
    // fail as the first did.
    TStream& Open(const std::string& path) {
        auto found = files_.find(path);
        if (found != files_.end()) return *found->second;
        if (const auto failed = failed_.find(path); failed != failed_.end()) throw EFOpenError(failed->second);
        try {
            return *files_.emplace(path, game_.OpenGameFile(path, TFileMode::ReadWriteExclusive)).first->second;
        } catch (const EFOpenError& error) {
            failed_.emplace(path, error.Message());
            throw;
        }
    }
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
    TGameFolder game_;  // beneath the game folder, never into the journal folder
    std::map<std::string, std::unique_ptr<TStream>> files_;
    std::map<std::string, std::string> failed_;
    std::vector<std::string> written_;
};

std::string OtherLengthLine(const TJournalRange& range) {
    return "left alone, " + range.Path + " has another length than the run left: " + RangeName(range);
}

}  // namespace

namespace {

enum class TRangeState { New, Old, Neither, OtherLength };

std::string Textures(int count) { return std::to_string(count) + (count == 1 ? " texture" : " textures"); }

// Taking back one run among the still-applied later runs: the state of the
// take-back, so that the ranges are judged and put back in small steps.
class TTakeBack {
public:
    TTakeBack(TFileSystem& fs, const std::string& base, const TJournalRun& run, const std::vector<TJournalRun>& later,
              TStream& journal)
        : fs_(fs), base_(base), run_(run), later_(later), journal_(journal), targets_(fs, base), owners_(later.size()) {
        for (const TJournalFile& file : run.Files) paths_.push_back(file.Path);
        for (const TJournalOldBytes& old : run.OldBytes) ownOld_[old.Path].Add(old.Position, old.Count, old.BytesAt);
        for (size_t i = 0; i < later.size(); ++i) byteOwners_.Add(later[i], static_cast<int>(i), paths_);
    }

    TStream& Target(const std::string& path) { return targets_.Open(path); }
    TTargets& Targets() { return targets_; }

    // The range's bytes as the run left them, as the file will hold them
    // once the planned ranges are back (with `planned`), against its old
    // bytes and the hash of its new ones, piece by piece.
    TRangeState StateOf(const TJournalRange& range, bool withPlanned) {
        TStream& file = targets_.Open(range.Path);
        if (file.Size() != range.TargetLength) return TRangeState::OtherLength;
        const std::vector<TByteOwners::TPiece> pieces = byteOwners_.Split(range.Path, range.Position, range.Count);
        const std::optional<TRangeMatch> match = MatchRange(
            range,
            [&](int64_t at, uint8_t* now, int64_t take) {
                if (file.ReadAt(at, now, take) != take) return false;
                for (const TByteOwners::TPiece& piece : pieces) {
                    const int64_t from = std::max(piece.Position, at);
                    const int64_t to = std::min(piece.Position + piece.Count, at + take);
                    if (piece.Owner < 0 || from >= to) continue;
                    TOwner& owner = Owner(piece.Owner);
                    owner.Old[range.Path].Overlay(owner.Journal->File(), from, now + (from - at), to - from);
                }
                if (withPlanned) planned_[range.Path].Overlay(journal_, at, now, take);
                return true;
            },
            [&](int64_t offset, uint8_t* old, int64_t take) { OldBytes(range, offset, old, take); });
        if (!match) return TRangeState::Neither;
        if (match->Old) return TRangeState::Old;
        return match->New ? TRangeState::New : TRangeState::Neither;
    }

    // The range's bytes go back (into the file, or to the later run that
    // wrote over them): later calls are judged with them in place.
    void Plan(const TJournalRange& range) {
        TOldBytesMap& planned = planned_[range.Path];
        planned.Add(range.Position, range.Count, range.OldBytesAt);
        planned.AddFrom(ownOld_[range.Path], range.Position, range.Count);
    }

    // Which later runs keep bytes of the range.
    std::vector<int> KeptBy(const TJournalRange& range) const {
        std::vector<int> runs;
        for (const TByteOwners::TPiece& piece : byteOwners_.Split(range.Path, range.Position, range.Count))
            if (piece.Owner >= 0 && std::find(runs.begin(), runs.end(), later_[piece.Owner].Number) == runs.end())
                runs.push_back(later_[piece.Owner].Number);
        return runs;
    }

    // The planned bytes that later runs keep go to their journals as their
    // old bytes, where those differ; each journal flushed. Raises on failure.
    void HandOver(const std::set<std::string>& skipped) {
        std::vector<uint8_t> bytes, held;
        std::set<int> written;
        for (const auto& entry : planned_) {
            const std::string& path = entry.first;  // named, not bound: lambdas below take it
            if (skipped.contains(path)) continue;
            entry.second.ForEach([&](int64_t position, int64_t count, int64_t journalAt) {
                for (const TByteOwners::TPiece& piece : byteOwners_.Split(path, position, count)) {
                    if (piece.Owner < 0) continue;
                    TOwner& owner = Owner(piece.Owner);
                    for (int64_t done = 0; done < piece.Count;) {
                        const int64_t take = std::min<int64_t>(piece.Count - done, kPiece);
                        const int64_t at = piece.Position + done;
                        bytes.resize(static_cast<size_t>(take));
                        held.resize(static_cast<size_t>(take));
                        ReadJournal(journal_, journalAt + (at - position), bytes.data(), take);
                        owner.Old[path].Overlay(owner.Journal->File(), at, held.data(), take);
                        if (bytes != held) {
                            owner.Journal->AddOldBytes(run_.Number, path, at, bytes.data(), take);
                            written.insert(piece.Owner);
                        }
                        done += take;
                    }
                }
            });
        }
        for (const int owner : written) owners_[static_cast<size_t>(owner)].Journal->Flush();
    }

    // The planned bytes no later run keeps go into the files; a path that
    // failed is said in `outcome` and gives false.
    std::set<std::string> WriteBack(const std::set<std::string>& skipped, TUndoOutcome& outcome) {
        std::set<std::string> failed;
        std::vector<uint8_t> bytes;
        for (const auto& entry : planned_) {
            const std::string& path = entry.first;
            if (skipped.contains(path)) continue;
            try {
                TStream& file = targets_.Open(path);
                entry.second.ForEach([&](int64_t position, int64_t count, int64_t journalAt) {
                    for (const TByteOwners::TPiece& piece : byteOwners_.Split(path, position, count)) {
                        if (piece.Owner >= 0) continue;
                        for (int64_t done = 0; done < piece.Count;) {
                            const int64_t take = std::min<int64_t>(piece.Count - done, kPiece);
                            const int64_t at = piece.Position + done;
                            bytes.resize(static_cast<size_t>(take));
                            ReadJournal(journal_, journalAt + (at - position), bytes.data(), take);
                            if (file.WriteAt(at, bytes.data(), take) != take) throw EWriteError("Stream write error");
                            done += take;
                        }
                    }
                });
                targets_.Written(path);
            } catch (const std::exception& error) {
                failed.insert(path);
                ++outcome.Failures;
                outcome.Say("cannot write back into " + path + ": " + DescribeError(error));
            }
        }
        return failed;
    }

private:
    struct TOwner {
        std::unique_ptr<TJournalWriter> Journal;
        std::map<std::string, TOldBytesMap> Old;  // its old bytes in the files of the run taken back
    };

    // A later run's journal, opened at its first use (unshared, to append).
    TOwner& Owner(int index) {
        TOwner& owner = owners_[static_cast<size_t>(index)];
        if (!owner.Journal) {
            owner.Journal = TJournalWriter::Reopen(fs_, base_, later_[static_cast<size_t>(index)]);
            owner.Old = EffectiveOldBytes(later_[static_cast<size_t>(index)], paths_);
        }
        return owner;
    }

    // The range's old bytes: its own, with the run's OldBytes entries over them.
    void OldBytes(const TJournalRange& range, int64_t offset, uint8_t* out, int64_t count) {
        ReadOldBytes(journal_, range, offset, out, count);
        ownOld_[range.Path].Overlay(journal_, range.Position + offset, out, count);
    }

    static void ReadJournal(TStream& journal, int64_t at, uint8_t* out, int64_t count) {
        if (journal.ReadAt(at, out, count) != count) throw EReadError("Stream read error: the journal ended early");
    }

    TFileSystem& fs_;
    const std::string& base_;
    const TJournalRun& run_;
    const std::vector<TJournalRun>& later_;
    TStream& journal_;
    TTargets targets_;
    std::vector<std::string> paths_;
    std::map<std::string, TOldBytesMap> ownOld_;   // the run's OldBytes entries
    std::map<std::string, TOldBytesMap> planned_;  // what goes back, from the run's journal
    TByteOwners byteOwners_;                       // the earliest later run that wrote each byte
    std::vector<TOwner> owners_;                   // by place in later_
};

// Only the ranges and old bytes of `run` over `cover`'s bytes: all that
// taking back the run of `cover` needs of a later run.
void KeepOver(TJournalRun& run, const TByteOwners& cover) {
    const auto over = [&](const std::string& path, int64_t position, int64_t count) {
        for (const TByteOwners::TPiece& piece : cover.Split(path, position, count))
            if (piece.Owner >= 0) return true;
        return false;
    };
    std::erase_if(run.Ranges, [&](const TJournalRange& r) { return !over(r.Path, r.Position, r.Count); });
    std::erase_if(run.OldBytes, [&](const TJournalOldBytes& o) { return !over(o.Path, o.Position, o.Count); });
    run.Ranges.shrink_to_fit();
    run.OldBytes.shrink_to_fit();
}

std::string DamagedLine(const TJournalRun& run, const std::string& folder) {
    if (run.InUse) return "run " + std::to_string(run.Number) + " in " + folder + " is in use by another program";
    return "run " + std::to_string(run.Number) + " in " + folder + " is damaged (" + run.Damage + ")";
}

}  // namespace

void TUndoOutcome::Say(std::string line, bool always) {
    if (always || Lines.size() < kMaxLines) {
        Lines.push_back(std::move(line));
        return;
    }
    ++LinesLeftOut;
}

namespace {

void FinishLines(TUndoOutcome& outcome) {
    // The last line says how it ended; lines left out are counted before it.
    if (outcome.LinesLeftOut > 0) {
        // Built piece by piece: g++ 12 misreads a chain of + here (-Wrestrict).
        std::string note = std::to_string(outcome.LinesLeftOut);
        note.insert(0, 1, '(');
        note += " more lines left out)";
        outcome.Lines.push_back(std::move(note));
    }
}

}  // namespace

TUndoOutcome TUndo::UndoRuns(bool all, bool force, bool skipDamaged) {
    const TGameFolderLock lock(fs_, base_, waiting_, false);
    TUndoOutcome outcome;
    outcome.Folder = JournalFolder(base_);
    const std::vector<std::string> names = JournalNames(fs_, base_);
    // One journal in memory at a time, newest first: every later run is
    // taken back already (or damaged and skipped).
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const TJournalRun run = ReadJournalOrDamage(fs_, outcome.Folder, *name);
        if (run.Damaged()) {
            const std::string what = DamagedLine(run, outcome.Folder);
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
        TakeBack(run, {}, force, outcome);
        if (!all || !outcome.Complete()) break;
    }
    outcome.NothingToUndo = outcome.RunsUndone == 0 && outcome.Complete();
    if (outcome.NothingToUndo) outcome.Say("nothing to undo in " + outcome.Folder, true);
    FinishLines(outcome);
    return outcome;
}

TUndoOutcome TUndo::UndoRunNumbered(int number, bool force, bool skipDamaged) {
    const TGameFolderLock lock(fs_, base_, waiting_, false);
    TUndoOutcome outcome;
    outcome.Folder = JournalFolder(base_);
    const std::vector<std::string> names = JournalNames(fs_, base_);
    const auto name = std::find_if(names.begin(), names.end(),
                                   [&](const std::string& n) { return JournalRunNumber(n) == number; });
    if (name == names.end()) {
        outcome.Refused = true;
        outcome.Say("no run " + std::to_string(number) + " in " + outcome.Folder, true);
        return outcome;
    }
    const TJournalRun run = ReadJournalOrDamage(fs_, outcome.Folder, *name);
    if (run.Damaged()) {
        ++outcome.RunsDamaged;
        outcome.Say(DamagedLine(run, outcome.Folder) + ": nothing of it is written back", true);
    } else if (!run.Started) {
        outcome.Refused = true;
        outcome.Say("run " + std::to_string(number) + " was interrupted before it wrote anything: nothing to take back",
                    true);
    } else if (run.Undone) {
        outcome.Refused = true;
        outcome.Say("run " + std::to_string(number) + " (" + HostFileName(run.ModFile) + ") was taken back already, " +
                        LocalTime(run.UndoneTime) + "; nothing changed",
                    true);
    } else if (std::vector<TJournalRun> later; LaterRuns(run, skipDamaged, outcome, later)) {
        TakeBack(run, later, force, outcome);
    }
    FinishLines(outcome);
    return outcome;
}

bool TUndo::LaterRuns(const TJournalRun& run, bool skipDamaged, TUndoOutcome& outcome,
                      std::vector<TJournalRun>& later) {
    const std::string folder = JournalFolder(base_);
    TByteOwners cover;
    cover.Add(run, 0);
    for (const std::string& name : JournalNames(fs_, base_)) {
        if (JournalRunNumber(name) <= run.Number) continue;
        // The range tables; an interrupted run's journal read whole, since
        // undo may append to it and its tail may be torn anywhere.
        TJournalRun next = ReadJournalOrDamage(fs_, folder, name, TJournalCheck::SkipOldBytes);
        if (next.Started && !next.Ended && !next.Damaged()) next = ReadJournalOrDamage(fs_, folder, name);
        if (next.Damaged()) {
            if (!skipDamaged) {
                ++outcome.RunsDamaged;
                outcome.Say(DamagedLine(next, folder) + ": it may have written over run " + std::to_string(run.Number) +
                                "; nothing is taken back",
                            true);
                return false;
            }
            ++outcome.RunsSkipped;
            outcome.Say(DamagedLine(next, folder) + ": left as it is", true);
            continue;
        }
        if (!next.Applied()) continue;
        KeepOver(next, cover);
        later.push_back(std::move(next));
    }
    return true;
}

namespace {

// What undo makes of one range, judged by its bytes as the run left them,
// and the line that says so (none for a range simply put back or back).
struct TJudgement {
    enum class TKind { PutBack, AlreadyBack, OtherLength, Changed, Unreadable } Kind = TKind::PutBack;
    std::string Line;
};

// `resuming`: an earlier undo listed the ranges to put back, and this range
// is not among them; it is judged as the file is, and a range holding
// neither its old nor its new bytes was changed since.
TJudgement Judge(TTakeBack& back, const TJournalRun& run, const TJournalRange& range, bool resuming, bool force) {
    using TKind = TJudgement::TKind;
    TRangeState state = TRangeState::Neither;
    try {
        state = back.StateOf(range, !resuming);
    } catch (const std::exception& error) {
        return {TKind::Unreadable, "cannot read " + RangeName(range) + ": " + DescribeError(error)};
    }
    switch (state) {
    case TRangeState::Old:
        return {TKind::AlreadyBack, ""};
    case TRangeState::OtherLength:
        return {TKind::OtherLength, OtherLengthLine(range)};
    case TRangeState::New:
        return {TKind::PutBack, ""};
    case TRangeState::Neither:
        break;
    }
    const bool cutShort = !resuming && run.MayHoldMix(range);
    if (!cutShort && !force) return {TKind::Changed, "left alone, changed since the run: " + RangeName(range)};
    return {TKind::PutBack,
            (cutShort ? "put back, its write may have been cut short: " : "put back over later changes: ") +
                RangeName(range)};
}

void Tell(const TJudgement& judged, bool resuming, TUndoOutcome& outcome) {
    switch (judged.Kind) {
    case TJudgement::TKind::PutBack:
        break;
    case TJudgement::TKind::AlreadyBack:
        if (!resuming) ++outcome.RangesAlreadyBack;
        break;
    case TJudgement::TKind::OtherLength:
        ++outcome.RangesOtherLength;
        break;
    case TJudgement::TKind::Changed:
        ++outcome.RangesChanged;
        break;
    case TJudgement::TKind::Unreadable:
        ++outcome.Failures;
        break;
    }
    if (!judged.Line.empty()) outcome.Say(judged.Line);
}

// Which ranges to put back, in which order: newest first, each judged as the
// file will be once the newer ones are back. An undo cut short is resumed
// with the ranges it listed, the others judged as the file is now.
std::vector<uint32_t> ChooseRanges(TTakeBack& back, const TJournalRun& run, bool force, TUndoOutcome& outcome) {
    const bool resuming = run.UndoBegun && !force;
    std::vector<uint32_t> order;
    std::vector<bool> listed(run.Ranges.size(), false);
    if (resuming) {
        outcome.Say("an earlier undo of this run was cut short: writing its ranges again");
        order = run.UndoRanges;
        for (const uint32_t index : order) listed[index] = true;
    }
    for (size_t i = run.Ranges.size(); i-- > 0;) {
        if (listed[i]) continue;
        const TJudgement judged = Judge(back, run, run.Ranges[i], resuming, force);
        Tell(judged, resuming, outcome);
        if (judged.Kind != TJudgement::TKind::PutBack) continue;
        order.push_back(static_cast<uint32_t>(i));
        if (!resuming) back.Plan(run.Ranges[i]);
    }
    if (resuming)
        for (const uint32_t index : order) back.Plan(run.Ranges[index]);
    return order;
}

// The files whose ranges are all left alone: one of another length than the
// run left (or that cannot be opened) is no file of the run any more.
std::set<std::string> FilesLeftAlone(TTakeBack& back, const TJournalRun& run, const std::vector<uint32_t>& order,
                                     TUndoOutcome& outcome) {
    std::set<std::string> skipped;
    for (const uint32_t index : order) {
        const TJournalRange& range = run.Ranges[index];
        try {
            if (!skipped.contains(range.Path) && back.Target(range.Path).Size() == range.TargetLength) continue;
        } catch (const std::exception& error) {
            ++outcome.Failures;
            outcome.Say("cannot write back " + RangeName(range) + ": " + DescribeError(error));
            skipped.insert(range.Path);
            continue;
        }
        skipped.insert(range.Path);
        ++outcome.RangesOtherLength;
        outcome.Say(OtherLengthLine(range));
    }
    return skipped;
}

// Says what went back: the ranges put back whole, and per later run those it
// keeps bytes of.
void TellWrittenBack(const TTakeBack& back, const TJournalRun& run, const std::vector<TJournalRun>& later,
                     const std::vector<uint32_t>& order, const std::set<std::string>& notWritten,
                     TUndoOutcome& outcome) {
    std::map<int, int> keptBy;
    int wholeBack = 0;  // ranges no later run keeps a byte of
    for (const uint32_t index : order) {
        const TJournalRange& range = run.Ranges[index];
        if (notWritten.contains(range.Path)) continue;
        ++outcome.RangesWritten;
        const std::vector<int> keepers = back.KeptBy(range);
        if (keepers.empty()) ++wholeBack;
        else ++outcome.RangesKept;
        for (const int number : keepers) ++keptBy[number];
    }
    if (wholeBack > 0) outcome.Say("put back: " + Textures(wholeBack));
    for (const auto& [keeperNumber, count] : keptBy) {
        const int number = keeperNumber;
        outcome.KeptBy[number] += count;
        const auto keeper = std::find_if(later.begin(), later.end(), [&](const TJournalRun& r) { return r.Number == number; });
        outcome.Say("left to run " + std::to_string(number) + " (" + HostFileName(keeper->ModFile) + "): " +
                    Textures(count) + " it wrote over, wholly or in part; its journal now holds the bytes from "
                    "before run " + std::to_string(run.Number));
    }
}

}  // namespace

// In order, so that an undo killed at any step and run again ends alike:
// judge every range (nothing is written unless every range's state is
// known), list the ranges in the run's journal, hand the later runs their
// old bytes, write the game bytes back, the cache, and mark the run undone.
void TUndo::TakeBack(const TJournalRun& run, const std::vector<TJournalRun>& later, bool force,
                     TUndoOutcome& outcome) {
    outcome.Say("undoing run " + std::to_string(run.Number) + " of " + LocalTime(run.StartTime) + " (" +
                    HostFileName(run.ModFile) + ") from " + JournalFolder(base_) +
                    (run.Ended ? "" : ", which was interrupted"),
                true);
    const int changedBefore = outcome.RangesChanged + outcome.RangesOtherLength;
    const int failuresBefore = outcome.Failures;
    const std::string notUndone = "run " + std::to_string(run.Number) + " not undone";

    // The journal is held from here on: its old bytes are read from it as
    // they are needed, and undo's own entries go to its end.
    std::unique_ptr<TJournalWriter> journal;
    try {
        journal = TJournalWriter::Reopen(fs_, base_, run);
    } catch (const std::exception& error) {
        ++outcome.Failures;
        outcome.Say("cannot open the journal " + run.FileName + ": " + DescribeError(error));
        outcome.Say(notUndone, true);
        return;
    }
    TTakeBack back(fs_, base_, run, later, journal->File());
    const std::vector<uint32_t> order = ChooseRanges(back, run, force, outcome);
    if (outcome.Failures != failuresBefore) return outcome.Say(notUndone, true);
    try {
        if (!run.UndoBegun || force) {
            journal->AddUndoBegun(NowSeconds(), order);
            journal->Flush();
        }
        const std::set<std::string> skipped = FilesLeftAlone(back, run, order, outcome);
        try {
            back.HandOver(skipped);
        } catch (const std::exception& error) {
            // Nothing of the game is written before every later journal has
            // its old bytes: run again, undo hands them over again.
            ++outcome.Failures;
            outcome.Say("cannot give later runs their old bytes: " + DescribeError(error));
            return outcome.Say(notUndone, true);
        }
        std::set<std::string> notWritten = back.WriteBack(skipped, outcome);
        notWritten.insert(skipped.begin(), skipped.end());
        TellWrittenBack(back, run, later, order, notWritten, outcome);
        back.Targets().FlushWritten(outcome);
        PutBackCache(run, later, outcome);

        if (outcome.RangesChanged + outcome.RangesOtherLength == changedBefore && outcome.Failures == failuresBefore) {
            journal->AddUndone(NowSeconds());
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

// The texture cache follows the game's textures: while any run stays
// applied the game keeps the cache it made from them (or makes one), and
// none is brought back; once the last applied run is taken back, the game
// gets the cache it had before any of them, the one the earliest run still
// holding a cache moved aside. The caches other runs moved aside were made
// while mods were applied: they belong to no one then, and go.
void TUndo::PutBackCache(const TJournalRun& run, const std::vector<TJournalRun>& later, TUndoOutcome& outcome) {
    const std::string folder = JournalFolder(base_);
    auto holdsCache = [&](const std::vector<TJournalCacheFile>& files) {
        return std::any_of(files.begin(), files.end(), [&](const TJournalCacheFile& file) {
            return fs_.IsRegularFileItself(JoinPath(folder, file.StoredName));
        });
    };
    auto staysWithOthers = [&] {
        if (holdsCache(run.CacheFiles))
            outcome.Say("the texture cache run " + std::to_string(run.Number) + " moved aside stays in " + folder +
                        ": other runs stay applied, and the game makes its cache from their textures");
    };
    if (!later.empty()) return staysWithOthers();
    // The cache files of every run holding a stored cache, oldest first;
    // the first run other than this one still applied (a damaged journal
    // may be one) ends the search, so undoing runs newest first reads one
    // journal here for each.
    std::vector<std::vector<TJournalCacheFile>> holders;
    for (const std::string& name : JournalNames(fs_, base_)) {
        if (JournalRunNumber(name) == run.Number) {
            if (holdsCache(run.CacheFiles)) holders.push_back(run.CacheFiles);
            continue;
        }
        TJournalRun other = ReadJournalOrDamage(fs_, folder, name, TJournalCheck::SkipOldBytes);
        if (other.Applied() || other.Damaged()) return staysWithOthers();
        if (holdsCache(other.CacheFiles)) holders.push_back(std::move(other.CacheFiles));
    }
    if (holders.empty()) {
        // Nothing stored; the files must then be in their place.
        for (const TJournalCacheFile& file : run.CacheFiles)
            if (!fs_.FileExists(JoinPath(base_, file.Path))) {
                ++outcome.Failures;
                outcome.Say("cannot put back " + file.Path + ": it is neither in " + std::string(kJournalFolder) +
                            " nor in its place");
            }
        return;
    }
    const std::vector<TJournalCacheFile>& original = holders.front();
    for (auto file = original.rbegin(); file != original.rend(); ++file) {
        // The stored file by its exact name, and only a regular file
        // itself: nothing a link points at is moved into the game.
        const std::string stored = JoinPath(folder, file->StoredName);
        if (!fs_.IsRegularFileItself(stored)) {
            // Never moved aside (its run failed to), or not to be seen: the
            // game's own file must then be in its place.
            if (!fs_.FileExists(JoinPath(base_, file->Path))) {
                ++outcome.Failures;
                outcome.Say("cannot put back " + file->Path + ": it is neither in " + std::string(kJournalFolder) +
                            " nor in its place");
            }
            continue;
        }
        try {
            fs_.RenameDurably(stored, JoinPath(base_, file->Path));
            outcome.Say("texture cache file back: " + file->Path);
        } catch (const std::exception& error) {
            ++outcome.Failures;
            outcome.Say("cannot put back " + file->Path + ": " + DescribeError(error));
        }
    }
    for (size_t i = 1; i < holders.size(); ++i)
        for (const TJournalCacheFile& file : holders[i]) {
            const std::string stored = JoinPath(folder, file.StoredName);
            try {
                if (fs_.IsRegularFileItself(stored)) fs_.DeleteDurably(stored);
            } catch (const std::exception& error) {
                outcome.Say("cannot remove " + file.StoredName + " (a texture cache made while mods were applied): " +
                            DescribeError(error));
            }
        }
}

}  // namespace gta3
