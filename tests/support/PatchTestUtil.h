// Test stand-ins for the patcher's front end (log, dialog, program exit) and
// a guard for the process's current folder. Header-only: the patch tests
// include it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PatcherIO.h"

namespace gta3::test {

// The log as a list of lines.
class RecordingLog final : public TLogSink {
public:
    void AddLogLine(const std::string& line) override { lines.push_back(line); }
    void AppendToLastLogLine(const std::string& suffix) override { lines.back() += suffix; }
    void ClearLog() override { lines.clear(); }
    // All lines, each ended by "\n".
    std::string Text() const {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    std::vector<std::string> lines;
};

// The dialog: gives `modFile` (or cancels when it is empty) and makes
// `folder` the current folder, as choosing a file makes its folder current.
class FixedChooser final : public TFileChooser {
public:
    std::optional<std::string> ChooseModFile() override {
        if (!modFile) return std::nullopt;
        if (!folder.empty()) std::filesystem::current_path(folder);
        return modFile;
    }

    std::optional<std::string> modFile;
    std::filesystem::path folder;
};

class RecordingExit final : public TProgramExit {
public:
    void ExitProgram(int code) override { this->code = code; }
    std::optional<int> code;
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
