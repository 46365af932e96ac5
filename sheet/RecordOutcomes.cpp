#include "RecordOutcomes.h"

#include <filesystem>

#include "Patcher.h"

namespace gta3 {

namespace {

class NoLog final : public TLogSink {
public:
    void AddLogLine(const std::string&) override {}
    void AppendToLastLogLine(const std::string&) override {}
    void ClearLog() override {}
};

// Gives the mod and makes the game folder current, as choosing the mod in
// the window would make its folder current.
class GivenMod final : public TFileChooser {
public:
    GivenMod(std::string modFile, std::filesystem::path gameDir)
        : modFile_(std::move(modFile)), gameDir_(std::move(gameDir)) {}
    std::optional<std::string> ChooseModFile() override {
        std::filesystem::current_path(gameDir_);
        return modFile_;
    }

private:
    std::string modFile_;
    std::filesystem::path gameDir_;
};

class NoExit final : public TProgramExit {
public:
    void ExitProgram(int) override {}
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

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
    if (EndsWith(logLine, " - not written (dry run)") || EndsWith(logLine, " - OK!")) return "would be written";
    const std::string sizes = "--> Skipping: Sizes do not match: ";
    if (StartsWith(logLine, sizes)) return "skipped: sizes differ (" + Sizes(logLine.substr(sizes.size())) + ")";
    for (const TLineWords& words : kSkipWords)
        if (StartsWith(logLine, words.Prefix))
            return words.Words + logLine.substr(std::string(words.Prefix).size());
    return logLine;
}

// A dry run of the patcher: every check a run makes, nothing written and no
// journal made; each record's line is caught as the run reports it.
std::vector<std::optional<std::string>> PredictRecordOutcomes(const std::string& modFile, const std::string& gameDir) {
    namespace fs = std::filesystem;
    const fs::path saved = fs::current_path();
    struct Restore {
        const fs::path& folder;
        ~Restore() {
            std::error_code ignored;
            fs::current_path(folder, ignored);
        }
    } restore{saved};

    std::vector<std::optional<std::string>> outcomes;
    NoLog log;
    GivenMod chooser(fs::absolute(modFile).string(), fs::absolute(gameDir));
    NoExit exit;
    TPatcher patcher(log, chooser, exit);
    TRunOptions options;
    options.DryRun = true;
    options.Journal = false;
    options.KeepCache = true;
    options.OnRecord = [&](int position, const std::string& line) {
        if (position < 0) return;
        if (static_cast<size_t>(position) >= outcomes.size()) outcomes.resize(static_cast<size_t>(position) + 1);
        outcomes[static_cast<size_t>(position)] = line;
    };
    patcher.SetOptions(std::move(options));
    try {
        patcher.PatchRun();
    } catch (const std::exception&) {
        // A run that stops early leaves the records after it unknown.
    }
    const auto total = static_cast<size_t>(patcher.Tables().ManifestTable.RecordTotal());
    if (outcomes.size() < total) outcomes.resize(total);
    return outcomes;
}

}  // namespace gta3
