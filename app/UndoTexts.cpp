#include "UndoTexts.h"

#include "LocalTime.h"

namespace gta3 {

namespace {

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

std::string Textures(int count) { return std::to_string(count) + (count == 1 ? " texture" : " textures"); }

// "\nN textures were left alone: <why>", the reason's start in number with N.
std::string LeftAlone(int count, const char* one, const char* many, const char* rest) {
    std::string line(1, '\n');
    line += Textures(count);
    line += count == 1 ? " was left alone: " : " were left alone: ";
    line += count == 1 ? one : many;
    line += rest;
    return line;
}

}  // namespace

std::string UndoQuestion(const TJournalRun& run, const std::string& folder) {
    std::string question = "Take back run " + std::to_string(run.Number) + " (" + FileName(run.ModFile) + ", " +
                           LocalMinuteText(run.StartTime) + ") in " + folder + "?";
    if (!run.Ended) question += "\n\nThe run was interrupted; what it wrote is put back.";
    return question;
}

std::string UndoAnswer(const TJournalRun& run, const TUndoOutcome& outcome) {
    const std::string number = std::to_string(run.Number);
    std::string text;
    if (outcome.Complete()) {
        text = "Run " + number + " is taken back: " + Textures(outcome.RangesWritten) + " restored.";
        if (outcome.RangesAlreadyBack > 0) {
            text += '\n';
            text += Textures(outcome.RangesAlreadyBack);
            text += outcome.RangesAlreadyBack == 1 ? " already had its old bytes." : " already had their old bytes.";
        }
        if (!run.CacheFiles.empty()) text += "\nThe game's texture cache is back in place.";
        return text;
    }
    text = "Run " + number + " is not completely taken back: " + Textures(outcome.RangesWritten) + " restored.";
    if (outcome.RangesChanged > 0)
        text += LeftAlone(outcome.RangesChanged, "something changed it", "something changed them",
                          " after the run (another mod or a texture editor). \"gta3patch undo --force\" puts the old "
                          "bytes back there too.");
    if (outcome.RangesOtherLength > 0)
        text += LeftAlone(outcome.RangesOtherLength, "its game file no longer has", "their game files no longer have",
                          " the length the run saw (reinstalled or replaced), so the old bytes would not fit there.");
    if (outcome.Failures > 0)
        text += "\nSome game files could not be opened, read, written or moved back (is the game running?): "
                "close what holds them and take the run back again.";
    text += "\n\nDetails:";
    for (const std::string& line : outcome.Lines) {
        text += '\n';
        text += line;
    }
    return text;
}

std::string DamagedJournalAnswer(const TJournalRun& run, const std::string& folder) {
    return "The undo journal of run " + std::to_string(run.Number) + " in " + folder + " is damaged (" + run.Damage +
           "); nothing was changed. \"gta3patch undo --skip-damaged --game-dir " + folder +
           "\" leaves it as it is and takes back the older runs.";
}

std::string NothingToUndoAnswer(const std::string& folder) {
    return "There is no run to take back in " + folder + ".";
}

}  // namespace gta3
