#include "RecordOutcomes.h"

#include <filesystem>
#include <map>

#include "Apply.h"
#include "GameFileSearch.h"

namespace gta3 {

namespace {

// Catches each record's line as the run reports it; the log goes nowhere.
class TOutcomes final : public TRunObserver {
public:
    void AddLogLine(const std::string&) override {}
    void AppendToLastLogLine(const std::string&) override {}
    void RecordOutcome(int position, const std::string& line) override {
        if (position < 0) return;
        if (static_cast<size_t>(position) >= lines.size()) lines.resize(static_cast<size_t>(position) + 1);
        lines[static_cast<size_t>(position)] = line;
    }

    std::vector<std::optional<std::string>> lines;
};

// "372/373" as "372 expected, 373 given"; anything else as it is.
std::string Sizes(const std::string& pair) {
    const size_t slash = pair.find('/');
    if (slash == std::string::npos) return pair;
    return pair.substr(0, slash) + " expected, " + pair.substr(slash + 1) + " given";
}

// The log lines of a record, by how they begin, and what they say. The
// argument (what follows the prefix) is shown after the text.
struct TLineWords {
    const char* Prefix;
    const char* Words;
};
constexpr TLineWords kSkipWords[] = {
    {"--> Skipping:  not found : ", "skipped: the game file has no texture "},
    {"--> Skipping : Names do not match: ", "skipped: the texture found has another name (found/asked): "},
    {"--> Skipping: Compression error at image ", "skipped: the replacement cannot be unpacked (damaged or locked): "},
    {"--> Skipping: write would run past the end of the file: ", "skipped: it would write past the game file's end: "},
    {"--> Skipping: write would run past the end of the IMG entry: ",
     "skipped: it would write past its TXD in the IMG archive: "},
    {"--> Skipping: write would run past the end of the texture: ", "skipped: it is longer than the texture's place: "},
    {"--> Skipping: the replacement's data length is not the texture's: ",
     "skipped: the replacement's own length word disagrees with the texture's: "},
    {"--> Skipping: no undo journal, not written: ", "skipped: the undo journal could not be kept: "},
    {"Cannot find ", "skipped: game file not found, or it cannot be opened for writing: "},
    {"Error parsing ", "skipped: the game file cannot be read: "},
    {"--> Skipping ", "skipped: its game file was not found or cannot be read: "},
};

}  // namespace

std::string PlainOutcome(const std::string& logLine) {
    if (logLine.ends_with(" - not written (dry run)") || logLine.ends_with(" - OK!")) return "would be written";
    const std::string sizes = "--> Skipping: Sizes do not match: ";
    if (logLine.starts_with(sizes)) return "skipped: sizes differ (" + Sizes(logLine.substr(sizes.size())) + ")";
    for (const TLineWords& words : kSkipWords)
        if (logLine.starts_with(words.Prefix))
            return words.Words + logLine.substr(std::string(words.Prefix).size());
    return logLine;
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
    TOutcomes outcomes;
    TRunSummary run;
    try {
        run = Apply(request, outcomes);
    } catch (const std::exception&) {
        // A run that stops early leaves the records after it unknown.
    }
    TPredictedRun predicted;
    predicted.Outcomes = std::move(outcomes.lines);
    if (predicted.Outcomes.size() < static_cast<size_t>(run.Records))
        predicted.Outcomes.resize(static_cast<size_t>(run.Records));
    predicted.Overwrites.resize(predicted.Outcomes.size());
    // The run's writes by texture name, to find the records of each run's textures.
    std::multimap<std::string, int> positions;
    for (const TRunSummary::TTextureWrite& write : run.Writes) positions.emplace(write.Write.Texture, write.Position);
    std::vector<TRunConflict> conflicts;
    try {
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
                if (position >= predicted.Overwrites.size()) continue;
                std::string& cell = predicted.Overwrites[position];
                if (cell.find(words) == std::string::npos) cell += (cell.empty() ? "" : "; ") + words;
            }
        }
    }
    return predicted;
}

}  // namespace gta3
