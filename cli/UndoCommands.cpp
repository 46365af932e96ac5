// gta3patch undo / history.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "Commands.h"
#include "Exception.h"
#include "Journal.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "Undo.h"

namespace gta3::cli {

namespace {

// The base folder: --game-dir, else the current folder. Gives false (after
// saying why) when it is no folder.
bool BaseFolder(const char* command, const std::optional<std::string>& gameDir, std::string& base) {
    std::error_code error;
    base = gameDir ? *gameDir : std::string();
    if (gameDir && !std::filesystem::is_directory(*gameDir, error)) {
        std::cerr << "gta3patch " << command << ": " << ForOutput(*gameDir, STDERR_FILENO) << ": no such folder\n";
        return false;
    }
    return true;
}

}  // namespace

int RunUndo(const std::optional<std::string>& gameDir, bool all, bool force) {
    std::string base;
    if (!BaseFolder("undo", gameDir, base)) return 2;
    try {
        TUndo undo(DiskFileSystem(), base);
        const TUndoOutcome outcome = undo.UndoRuns(all, force);
        std::string out;
        for (const std::string& line : outcome.Lines) out += line + "\n";
        WriteStdout(ForOutput(out, STDOUT_FILENO));
        if (outcome.RangesChanged > 0)
            std::cerr << "gta3patch undo: " << outcome.RangesChanged
                      << (outcome.RangesChanged == 1 ? " range was" : " ranges were")
                      << " changed since the run and left alone; --force writes them back too\n";
        return outcome.Complete() ? 0 : 1;
    } catch (const std::exception& failure) {
        return ReportFailure(failure);
    }
}

int RunHistory(const std::optional<std::string>& gameDir) {
    std::string base;
    if (!BaseFolder("history", gameDir, base)) return 2;
    try {
        std::string out;
        for (const TJournalRun& run : ReadJournals(DiskFileSystem(), base)) out += HistoryLine(run) + "\n";
        if (out.empty()) out = "no runs in " + JoinPath(base, kJournalFolder) + "\n";
        WriteStdout(ForOutput(out, STDOUT_FILENO));
        return 0;
    } catch (const std::exception& failure) {
        return ReportFailure(failure);
    }
}

}  // namespace gta3::cli
