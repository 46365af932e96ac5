/*
 * Turns a journal as read back into one line of text, and compares the files it names with those
 * on disk. The plain HistoryLine works from the journal alone; the other overload adds what
 * StaleReason finds. StaleReason looks only at presence and length, not at contents.
 */
#include "History.h"

#include "LocalTime.h"
#include "Paths.h"

namespace gta3 {

namespace {

std::string LocalTime(int64_t seconds) { return LocalTimeText(seconds, "%Y-%m-%d %H:%M:%S"); }

}  // namespace

std::string HistoryLine(const TJournalRun& run) {
    // Asked before damage, because ReadJournalOrDamage fills in Damage for a journal in use as
    // well.
    if (run.InUse) return "run " + std::to_string(run.Number) + "  in use: another program is writing its journal";
    if (run.Damaged())
        return "run " + std::to_string(run.Number) + "  damaged: " + run.Damage + " (undo writes nothing of it)";
    if (!run.Started) return "run " + std::to_string(run.Number) + "  interrupted before it wrote anything";
    std::string state = "applied";
    // Each later check overrides the ones before it, so an interrupted run that was then undone
    // reads "undone".
    if (!run.Ended) state = "interrupted";
    if (run.UndoBegun) state = "partly undone";
    if (run.Undone) state = "undone";
    // Without an End entry there is no count of textures written, so the number of ranges gives
    // the upper bound.
    const int written = run.Ended ? run.TexturesWritten : static_cast<int>(run.Ranges.size());
    std::string line = "run " + std::to_string(run.Number) + "  " + LocalTime(run.StartTime) + "  " +
                       HostFileName(run.ModFile) + "  " + ShortModHash(run) + "  " + std::to_string(written) +
                       (written == 1 ? " texture" : " textures") + (run.Ended ? " written" : " at most written") +
                       "  " + state;
    if (!run.CacheFiles.empty() && !run.Undone) line += " (texture cache moved aside)";
    return line;
}

std::string StaleReason(const TJournalRun& run, const std::string& base, TFileSystem& fs) {
    std::string stale;
    for (const TJournalFile& file : run.Files) {
        const auto identity = fs.Identity(JoinPath(base, file.Path));
        const char* what = !identity ? " is missing" : identity->size != file.Length ? " has another length" : nullptr;
        if (what) stale += (stale.empty() ? "" : ", ") + WindowsName(file.Path) + what;
    }
    return stale;
}

std::string HistoryLine(const TJournalRun& run, const std::string& base, TFileSystem& fs) {
    std::string line = HistoryLine(run);
    if (run.Damaged() || !run.Started || run.Undone) return line;
    if (const std::string stale = StaleReason(run, base, fs); !stale.empty()) line += "  stale: " + stale;
    return line;
}

}  // namespace gta3
