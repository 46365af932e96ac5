/*
 * Builds the sentences of the undo boxes from a run of the journal and the outcome of taking it
 * back; it only makes strings and changes nothing. UndoQuestion comes before an undo and
 * UndoAnswer after it, while the last three functions answer the cases in which nothing was taken
 * back. The helpers at the top keep number and grammar in step and start their lines with a
 * newline, so that the answer can be put together by appending.
 */
#include "UndoTexts.h"

#include <map>

#include "LocalTime.h"
#include "Paths.h"

namespace gta3 {

namespace {

// Only 1 takes the singular: 0 gives "0 textures".
std::string Textures(int count) { return std::to_string(count) + (count == 1 ? " texture" : " textures"); }

// "\nN textures were left alone: <why>", the reason's start in number with N.
std::string LeftAlone(int count, const char* one, const char* many, const char* rest) {
    // `one` and `many` hold the part of the reason that changes with the number, `rest` the part
    // that does not: a count of 1 gives "1 texture was left alone: something changed it" and then
    // `rest`.
    std::string line(1, '\n');
    line += Textures(count);
    line += count == 1 ? " was left alone: " : " were left alone: ";
    line += count == 1 ? one : many;
    line += rest;
    return line;
}

// "run 3" or "runs 3, 4": the later runs keeping bytes.
std::string RunNumbers(const std::map<int, int>& keptBy) {
    std::string text = keptBy.size() == 1 ? "run " : "runs ";
    for (const auto& kept : keptBy) {
        // The opening word ends in a space, so the first number gets no comma; after it the text
        // ends in a digit. Keys 3 and 4 give "runs 3, 4", in rising order because the map is
        // sorted by run number.
        if (text.back() != ' ') text += ", ";
        text += std::to_string(kept.first);
    }
    return text;
}

// "\nN textures stay as run M wrote them; ...", when later runs keep some.
std::string KeptByLater(const TJournalRun& run, const TUndoOutcome& outcome) {
    // An empty string lets UndoAnswer append the result without a test of its own.
    if (outcome.RangesKept == 0) return {};
    const std::string later = RunNumbers(outcome.KeptBy);
    std::string line(1, '\n');
    line += Textures(outcome.RangesKept);
    line += outcome.RangesKept == 1 ? " stays as " : " stay as ";
    line += later;
    line += outcome.RangesKept == 1 ? " wrote it" : " wrote them";
    line += "; taking " + later + " back later puts back what the game had before run " +
            std::to_string(run.Number) + ".";
    return line;
}

}  // namespace

std::string UndoQuestion(const TJournalRun& run, const std::string& folder, bool laterApplied) {
    std::string question = "Take back run " + std::to_string(run.Number) + " (" + HostFileName(run.ModFile) + ", " +
                           LocalMinuteText(run.StartTime) + ") in " + folder + "?";
    // The two notes are independent: an interrupted run with later runs applied gets both, in this
    // order.
    if (!run.Ended) question += "\n\nThe run was interrupted; what it wrote is put back.";
    if (laterApplied) question += "\n\nThe runs after it stay: what they wrote over it is kept.";
    return question;
}

// The number leads the caption, so two runs of the same mod within the same minute can still be
// told apart.
std::string UndoChoiceCaption(const TJournalRun& run) {
    return std::to_string(run.Number) + " - " + HostFileName(run.ModFile) + " - " + LocalMinuteText(run.StartTime);
}

std::string UndoAnswer(const TJournalRun& run, const TUndoOutcome& outcome, bool laterApplied) {
    const std::string number = std::to_string(run.Number);
    // Textures a later run keeps bytes of are written too, but the game
    // shows that run's picture there: they are told apart, as the command
    // line's "put back" and "left to run N" lines tell them.
    const int restored = outcome.RangesWritten - outcome.RangesKept;
    std::string text;
    if (outcome.Complete()) {
        // With 5 ranges written, 2 of them kept by later runs, this says "3 textures restored",
        // and KeptByLater adds that 2 stay as the later runs wrote them.
        text = "Run " + number + " is taken back: " + Textures(restored) + " restored.";
        text += KeptByLater(run, outcome);
        if (outcome.RangesAlreadyBack > 0) {
            text += '\n';
            text += Textures(outcome.RangesAlreadyBack);
            text += outcome.RangesAlreadyBack == 1 ? " already had its old bytes." : " already had their old bytes.";
        }
        // The cache is mentioned only if the run moved files aside. `laterApplied` must therefore
        // match what the undo was really done with, or the sentence names the wrong place.
        if (!run.CacheFiles.empty())
            text += laterApplied ? "\nThe game's texture cache the run moved aside stays in the undo journal's "
                                   "folder: later runs changed the game since."
                                 : "\nThe game's texture cache is back in place.";
        return text;
    }
    // From here on the run is only partly taken back. The counts below are tested one by one, not
    // as alternatives, so one answer can give several reasons.
    text = "Run " + number + " is not completely taken back: " + Textures(restored) + " restored.";
    text += KeptByLater(run, outcome);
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
    // Undo's own lines are shown only in this incomplete case; a complete undo returns above
    // without them.
    text += "\n\nDetails:";
    for (const std::string& line : outcome.Lines) {
        text += '\n';
        text += line;
    }
    return text;
}

std::string DamagedJournalAnswer(const TJournalRun& run, const std::string& folder, int asked) {
    // Tested before the damage: a journal held by another program calls for waiting, not for the
    // command that skips it.
    if (run.InUse)
        return "The undo journal of run " + std::to_string(run.Number) + " in " + folder +
               " is in use by another program (another gta3patch at work?); nothing was changed. Try again once it "
               "has finished.";
    const std::string damaged =
        "The undo journal of run " + std::to_string(run.Number) + " in " + folder + " is damaged (" + run.Damage + ")";
    // Without a run asked for, or with the damaged one itself, the command names no run and goes
    // on to the older ones. If run 5 is damaged and run 3 was asked for, the text below names
    // "--run 3" instead.
    if (asked == 0 || asked == run.Number)
        return damaged + "; nothing was changed. \"gta3patch undo --skip-damaged --game-dir " +
               CommandLineWord(folder) + "\" leaves it as it is and takes back the older runs.";
    const std::string number = std::to_string(asked);
    // The folder goes through CommandLineWord only inside the quoted command, which the player may
    // type as it stands; in the sentence before it the plain path is shown.
    return damaged + "; it may have written over run " + number + ", so nothing was changed. \"gta3patch undo --run " +
           number + " --skip-damaged --game-dir " + CommandLineWord(folder) +
           "\" leaves it as it is and takes back run " + number + ".";
}

std::string NotAppliedAnswer(int number, const std::string& folder) {
    return "Run " + std::to_string(number) + " is no longer applied in " + folder +
           " (taken back or forgotten meanwhile); nothing was changed.";
}

std::string NothingToUndoAnswer(const std::string& folder) {
    return "There is no run to take back in " + folder + ".";
}

}  // namespace gta3
