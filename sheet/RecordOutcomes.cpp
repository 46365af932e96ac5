/*
 * Predicts what a patch run would do to each record, without changing the game.
 * PredictRecordOutcomes makes a dry run through Apply while TOutcomes collects the reports by
 * record position. It then asks which earlier runs the planned writes would overwrite and notes
 * those against the same positions. PlainOutcome separately turns one outcome into words for a
 * reader, with SkipWords and Sizes supplying the wording.
 */
#include "RecordOutcomes.h"

#include <filesystem>
#include <map>

#include "Apply.h"
#include "GameFileSearch.h"
#include "GameFolder.h"

namespace gta3 {

namespace {

// Catches each record's outcome as the run reports it; the log goes nowhere.
class TOutcomes final : public TRunObserver {
public:
    void AddLogLine(const std::string&) override {}
    void AppendToLastLogLine(const std::string&) override {}
    void RecordOutcome(const TRecordOutcome& outcome) override {
        if (outcome.Position < 0) return;
        const auto position = static_cast<size_t>(outcome.Position);
        // Grows the list to reach the position, leaving gaps empty: if position 5 is the first
        // reported, 0 to 4 hold no outcome. A second report for a position replaces the first.
        if (position >= outcomes.size()) outcomes.resize(position + 1);
        outcomes[position] = outcome;
    }

    std::vector<std::optional<TRecordOutcome>> outcomes;
};

// "372/373" as "372 expected, 373 given"; anything else as it is.
std::string Sizes(const std::string& pair) {
    const size_t slash = pair.find('/');
    if (slash == std::string::npos) return pair;
    return pair.substr(0, slash) + " expected, " + pair.substr(slash + 1) + " given";
}

// The words of a skipped record, followed by what its line names.
const char* SkipWords(TRecordKind kind) {
    switch (kind) {
    case TRecordKind::TextureNotFound:
        return "skipped: the game file has no texture ";
    case TRecordKind::NamesDiffer:
        return "skipped: the texture found has another name (found/asked): ";
    case TRecordKind::DamagedReplacement:
        return "skipped: the replacement cannot be unpacked (damaged or locked): ";
    case TRecordKind::PastFileEnd:
        return "skipped: it would write past the game file's end: ";
    case TRecordKind::PastEntryEnd:
        return "skipped: it would write past its TXD in the IMG archive: ";
    case TRecordKind::PastTextureEnd:
        return "skipped: it is longer than the texture's place: ";
    case TRecordKind::DataLengthDiffers:
        return "skipped: the replacement's own length word disagrees with the texture's: ";
    case TRecordKind::NoJournal:
        return "skipped: the undo journal could not be kept: ";
    case TRecordKind::GameFileMissing:
    case TRecordKind::GameFileInUse:
    case TRecordKind::GameFileReadOnly:
    case TRecordKind::GameFileNotOpened:
    case TRecordKind::GameFileRefused:
        return "skipped: game file not found, or it cannot be opened for writing: ";
    case TRecordKind::GameFileUnreadable:
        return "skipped: the game file cannot be read: ";
    case TRecordKind::GroupSkipped:
        return "skipped: its game file was not found or cannot be read: ";
    case TRecordKind::Written:
    case TRecordKind::WouldBeWritten:
    case TRecordKind::WriteFailed:
    case TRecordKind::SizesDiffer:
        break;
    }
    // Null tells PlainOutcome to show the outcome's own log line instead.
    return nullptr;
}

}  // namespace

std::string PlainOutcome(const TRecordOutcome& outcome) {
    switch (outcome.Kind) {
    case TRecordKind::Written:
    // Both kinds get the wording of a forecast, even one that reports a finished write.
    case TRecordKind::WouldBeWritten:
        return "would be written";
    case TRecordKind::SizesDiffer:
        return "skipped: sizes differ (" + Sizes(outcome.Subject) + ")";
    default:
        break;
    }
    // A write that failed speaks for itself.
    const char* words = SkipWords(outcome.Kind);
    // For a missing texture with the subject "a.b" this gives "skipped: the game file has no
    // texture a.b".
    return words ? words + outcome.Subject : outcome.Line;
}

// A dry run: every check a run makes, nothing written and no journal made.
TPredictedRun PredictRecordOutcomes(const std::string& modFile, const std::string& gameDir) {
    namespace fs = std::filesystem;
    TApplyRequest request;
    request.ModPath = fs::absolute(modFile).string();
    request.BaseFolder = fs::absolute(gameDir).string();
    request.Options.DryRun = true;
    request.Options.Journal = false;
    request.Options.KeepCache = true;
    // Declared outside the try block, so the outcomes caught before Apply threw are kept; run then
    // keeps its initial state.
    TOutcomes outcomes;
    TRunSummary run;
    try {
        run = Apply(request, outcomes);
    } catch (const std::exception&) {
        // A run that stops early leaves the records after it unknown.
    }
    TPredictedRun predicted;
    predicted.Outcomes = std::move(outcomes.outcomes);
    // Only ever lengthens the list: records that were counted but never reported get an empty
    // outcome.
    if (predicted.Outcomes.size() < static_cast<size_t>(run.Records))
        predicted.Outcomes.resize(static_cast<size_t>(run.Records));
    // Kept as long as Outcomes, so that one index serves both lists.
    predicted.Overwrites.resize(predicted.Outcomes.size());
    // The run's writes by texture name, to find the records of each run's textures.
    std::multimap<std::string, int> positions;
    // A multimap, because several records may write a texture of the same name and each of them is
    // to be marked.
    for (const TRunSummary::TTextureWrite& write : run.Writes) positions.emplace(write.Write.Texture, write.Position);
    std::vector<TRunConflict> conflicts;
    try {
        // Has its own try block: if the earlier runs cannot be read, that becomes a conflict line
        // and the outcomes above still reach the caller.
        conflicts = RunConflicts(request, run);
    } catch (const std::exception& error) {
        predicted.ConflictLines.push_back("the earlier runs in " + std::string(kJournalFolder) +
                                          " could not be read: " + DescribeError(error));
    }
    for (const TRunConflict& conflict : conflicts) {
        predicted.ConflictLines.push_back(ConflictLine(conflict));
        const std::string words = "overwrites run " + std::to_string(conflict.Run) + " (" + conflict.ModFile + ", " +
                                  conflict.StartedAt + ")";
        for (const std::string& texture : conflict.TextureNames) {
            const auto [first, last] = positions.equal_range(texture);
            for (auto at = first; at != last; ++at) {
                const auto position = static_cast<size_t>(at->second);
                // A negative position becomes a huge number in the cast, so this one test drops it
                // as well.
                if (position >= predicted.Overwrites.size()) continue;
                std::string& cell = predicted.Overwrites[position];
                // Names a run once per record, though several of its textures may lead here. The
                // search includes "run " and the bracket after the number, so run 1 is not
                // mistaken for run 11. Further runs are appended after "; ".
                if (cell.find(words) == std::string::npos) cell += (cell.empty() ? "" : "; ") + words;
            }
        }
    }
    return predicted;
}

}  // namespace gta3
