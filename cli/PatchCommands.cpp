// gta3patch apply / index.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "Exception.h"
#include "ImgDirectoryIndex.h"
#include "IndexLimits.h"
#include "Patcher.h"
#include "RunTally.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "TextCompare.h"
#include "TextureIndex.h"
#include "Paths.h"

namespace gta3::cli {

namespace {

// The log on standard output, as raw bytes, one line per log line. A line is
// printed once the next one starts (or the run ends), so that a suffix
// appended to it still lands on its own line.
class TStdoutLog final : public TLogSink {
public:
    ~TStdoutLog() override { Flush(); }
    void AddLogLine(const std::string& line) override {
        Flush();
        pending_ = line;
        hasPending_ = true;
    }
    void AppendToLastLogLine(const std::string& suffix) override {
        if (!hasPending_) return AddLogLine(suffix);
        pending_ += suffix;
    }
    // Lines already printed stay; the one not yet printed goes.
    void ClearLog() override {
        pending_.clear();
        hasPending_ = false;
    }
    void Flush() {
        if (!hasPending_) return;
        if (terminal_) pending_ = ForTerminal(pending_);
        pending_ += '\n';
        WriteStdout(pending_);
        pending_.clear();
        hasPending_ = false;
    }

private:
    std::string pending_;
    bool hasPending_ = false;
    const bool terminal_ = IsTerminal(STDOUT_FILENO);
};

// The reasons behind terse log lines, one line each on standard error, after
// the log line they explain.
class TStderrReasons final : public TReasonSink {
public:
    explicit TStderrReasons(TStdoutLog& log) : log_(log) {}
    void Reason(const std::string& text) override {
        log_.Flush();
        WriteAll(STDERR_FILENO, ForOutput(text, STDERR_FILENO) + "\n");
    }

private:
    TStdoutLog& log_;
};

// Answers the dialog with the mod file given on the command line, and makes
// the game folder the current folder, as choosing the file in the dialog
// makes the mod's folder current.
class TGivenModFile final : public TFileChooser {
public:
    TGivenModFile(std::string modPath, std::filesystem::path gameDir)
        : modPath_(std::move(modPath)), gameDir_(std::move(gameDir)) {}
    std::optional<std::string> ChooseModFile() override {
        std::filesystem::current_path(gameDir_);
        return modPath_;
    }

private:
    std::string modPath_;
    std::filesystem::path gameDir_;
};

class TRecordedExit final : public TProgramExit {
public:
    void ExitProgram(int code) override { code_ = code; }
    const std::optional<int>& Code() const { return code_; }

private:
    std::optional<int> code_;
};

// One row of `index`: the columns as text.
using TRow = std::vector<std::string>;

void PrintTable(const std::vector<TRow>& rows, const std::vector<bool>& rightAligned) {
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const TRow& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string out;
    for (const TRow& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            const std::string pad(widths[c] - row[c].size(), ' ');
            if (c > 0) line += "  ";
            line += rightAligned[c] ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
        }
        out += line + "\n";
    }
    WriteStdout(out);
}

}  // namespace

std::string FolderProblem(const std::string& dir) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(dir, error);
    if (std::filesystem::is_directory(status)) return "";
    return std::filesystem::exists(status) ? "not a folder" : "no such folder";
}

int RunApply(const std::string& modFile, const std::optional<std::string>& gameDir, const TApplyFlags& flags) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path modPath = fs::absolute(modFile, error);
    if (error) {
        std::cerr << "gta3patch apply: " << modFile << ": " << error.message() << "\n";
        return 2;
    }
    const fs::path folder = gameDir ? fs::absolute(*gameDir, error) : modPath.parent_path();
    const std::string problem = error ? "no such folder" : FolderProblem(folder.string());
    if (!problem.empty()) {
        std::cerr << "gta3patch apply: " << ForOutput(gameDir ? *gameDir : folder.string(), STDERR_FILENO) << ": "
                  << problem << "\n";
        return 2;
    }

    TStdoutLog log;
    TGivenModFile chooser(modPath.string(), folder);
    TRecordedExit exit;
    TPatcher patcher(log, chooser, exit);
    TStderrReasons reasons(log);
    patcher.SetReasonSink(&reasons);
    TRunOptions options;
    options.DryRun = flags.DryRun;
    options.Journal = !flags.NoUndo;
    options.KeepCache = flags.KeepCache;
    TRunTally tally;
    options.OnRecord = [&tally](int, const std::string& line) { tally.Record(line); };
    patcher.SetOptions(options);
    try {
        patcher.BuildTables();
        patcher.PatchRun();
    } catch (const std::exception& failure) {
        log.Flush();
        return ReportFailure(failure);
    }
    log.Flush();
    const TPatcher::TRunSummary& run = patcher.LastRun();
    if (!run.CacheNote.empty()) reasons.Reason(run.CacheNote);
    if (run.GameFilesInUse > 0)
        reasons.Reason("gta3patch apply: " + std::to_string(run.GameFilesInUse) +
                       (run.GameFilesInUse == 1 ? " game file was" : " game files were") +
                       " held by another program (the game?) and not written; close it and apply the mod again");
    if (!exit.Code()) reasons.Reason(tally.Summary(flags.DryRun, folder.string()));
    // The window ends with 0 after "Error opening mod-file"; a script needs
    // to see the failure, and so a write, a flush or the journal that failed,
    // and a game file another program held.
    return exit.Code() || run.WritesFailed > 0 || !run.Errors.empty() || run.GameFilesInUse > 0 ? 1 : 0;
}

int RunIndex(const std::string& gameFile) {
    if (LowerAscii(PathExtension(gameFile)) == ".img") {
        const std::string directory = gameFile.substr(0, gameFile.size() - 4) + ".dir";
        std::cerr << "gta3patch index: " << ForOutput(gameFile, STDERR_FILENO)
                  << " is an IMG archive; pass its directory file instead: " << ForOutput(directory, STDERR_FILENO)
                  << "\n";
        return 2;
    }
    try {
        // The run's names separate folders by "\" (the TXD entry of a lone
        // file is named by what follows the last one); the file layer takes
        // both.
        std::string name = gameFile;
        std::replace(name.begin(), name.end(), '/', '\\');
        TPatchTables tables;
        const TTextureFile target = IndexArchiveDirectory(name, tables);
        IndexTextures(tables, target.Path);

        std::vector<TRow> rows{{"Pos", "DirID", "Kombi", "Type", "Dimensions", "Size", "SizeBytes", "FPos"}};
        const std::vector<bool> right{true, true, false, false, false, true, true, true};
        TRecordTable& textures = tables.TextureTable;
        auto cell = [](const std::string& text) { return ForOutput(text, STDOUT_FILENO); };
        auto number = [](int64_t value) { return std::to_string(value); };
        for (textures.GoFirst(); !textures.AtEnd(); textures.GoNext()) {
            const TTextureRow t = tables.TextureRows.Current();
            // A kind the index does not know leaves Type and Size unwritten: "-".
            rows.push_back({number(t.Pos), number(t.DirID), cell(t.Kombi), t.Raster ? cell(t.Raster->Type) : "-",
                            cell(t.Dimensions), t.Raster ? number(t.Raster->Size) : "-", number(t.SizeBytes),
                            number(t.FPos)});
        }
        PrintTable(rows, right);
        const int count = textures.RecordTotal();
        const int entries = tables.EntryTable.RecordTotal();
        WriteStdout(std::to_string(count) + (count == 1 ? " texture" : " textures") + " in " +
                    std::to_string(entries) + (entries == 1 ? " entry" : " entries") + " of " +
                    ForOutput(gameFile, STDOUT_FILENO) + "\n");
        return 0;
    } catch (const EIndexLimit& failure) {
        // Worded as the run logs a game file it cannot index.
        const std::string line = "Error parsing " + gameFile + ": " + DescribeError(failure);
        WriteAll(STDERR_FILENO, ForOutput(line, STDERR_FILENO) + "\n");
        return 1;
    } catch (const std::exception& failure) {
        return ReportFailure(failure);
    }
}

}  // namespace gta3::cli
