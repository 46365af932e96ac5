// A test stand-in for a patch run's observer, and a guard for the process's
// current folder. Header-only: the tests of the core include it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RunObserver.h"

namespace gta3::test {

// The log as a list of lines; the reasons, and each record's outcome by its
// position in the manifest.
class RecordingLog final : public TRunObserver {
public:
    void AddLogLine(const std::string& line) override { lines.push_back(line); }
    void AppendToLastLogLine(const std::string& suffix) override { lines.back() += suffix; }
    void Reason(const std::string& text) override { reasons.push_back(text); }
    void RecordOutcome(const TRecordOutcome& outcome) override {
        outcomes.emplace_back(outcome.Position, outcome.Line);
        records.push_back(outcome);
    }
    // All lines, each ended by "\n".
    std::string Text() const {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    std::vector<std::string> lines;
    std::vector<std::string> reasons;
    std::vector<std::pair<int, std::string>> outcomes;  // position, line
    std::vector<TRecordOutcome> records;
};

// Restores the current folder when the test ends.
class CurrentFolderGuard {
public:
    CurrentFolderGuard() : saved_(std::filesystem::current_path()) {}
    ~CurrentFolderGuard() { std::filesystem::current_path(saved_); }
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    std::filesystem::path saved_;
};

}  // namespace gta3::test
