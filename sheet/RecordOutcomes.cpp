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

}  // namespace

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
