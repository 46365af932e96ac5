// gta3patch apply / index.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "GameFolderWait.h"
#include "GameFileSearch.h"
#include "GameFolder.h"
#include "Exception.h"
#include "ImgDirectoryIndex.h"
#include "IndexLimits.h"
#include "Apply.h"
#include "RunTally.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "TextCompare.h"
#include "TextureIndex.h"
#include "Paths.h"

namespace gta3::cli {

namespace {

// The run's log on standard output, as raw bytes, one line per log line. A
// line is printed once the next one starts (or the run ends), so that a
// suffix appended to it still lands on its own line. The reasons behind
// terse log lines go to standard error, one line each, after the log line
// they explain; each record's outcome goes to the tally.
class TConsoleRun final : public TRunObserver {
public:
    explicit TConsoleRun(TRunTally& tally) : tally_(tally) {}
    // The destructor prints the line still held back when RunApply leaves early, as it does when
    // the game folder is busy, so the end of the log is not lost.
    ~TConsoleRun() override { Flush(); }
    // Prints the line held so far and then holds the new one. After AddLogLine("A"),
    // AppendToLastLogLine(" - OK!") and AddLogLine("B"), the output has "A - OK!" while "B" still
    // waits for a suffix, the next line or a flush.
    void AddLogLine(const std::string& line) override {
        Flush();
        pending_ = line;
        hasPending_ = true;
    }
    void AppendToLastLogLine(const std::string& suffix) override {
        // With nothing held, for instance after Reason has flushed the log line, the suffix
        // becomes a line of its own, because text already printed can no longer be extended.
        if (!hasPending_) return AddLogLine(suffix);
        pending_ += suffix;
    }
    void Reason(const std::string& text) override {
        // The held log line goes out first; otherwise, where both streams reach the same terminal,
        // the reason would appear above the line it explains.
        Flush();
        WriteAll(STDERR_FILENO, ForOutput(text, STDERR_FILENO) + "\n");
    }
    void RecordOutcome(const TRecordOutcome& outcome) override { tally_.Record(outcome); }
    // Prints the held line and leaves nothing held, so a second call in a row does nothing. The
    // flag, not an empty string, tells whether a line is held, so an empty log line still comes
    // out as a blank one.
    void Flush() {
        if (!hasPending_) return;
        // Only a terminal gets the converted text; a pipe or file receives the line's bytes
        // unchanged. The line break is added afterwards, so the conversion does not see it.
        if (terminal_) pending_ = ForTerminal(pending_);
        pending_ += '\n';
        WriteStdout(pending_);
        pending_.clear();
        hasPending_ = false;
    }

private:
    TRunTally& tally_;
    std::string pending_;
    bool hasPending_ = false;
    const bool terminal_ = IsTerminal(STDOUT_FILENO);
};

// One row of `index`: the columns as text.
using TRow = std::vector<std::string>;

// Works in two passes, first finding each column's widest cell and then padding to it. There must
// be at least one row, no row may have more cells than the first, and rightAligned needs an entry
// for each column. Widths count bytes, not characters on the screen.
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
            // In a column 5 wide, "12" becomes three spaces and "12" when right-aligned, or "12"
            // and three spaces when left-aligned. A left-aligned last column gets no padding, so
            // lines do not end in blanks.
            line += rightAligned[c] ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
        }
        out += line + "\n";
    }
    WriteStdout(out);
}

}  // namespace

// Returns an empty string when dir is a folder, or else the words to put after its name in an
// error message. Links are followed, so a link to a folder passes. The error_code form of status
// reports trouble through its result instead of throwing, and a missing path ends as "no such
// folder".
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
    // The error code is clear at this point, so the next line can see it set only when the folder
    // given by the user could not be made absolute. Without --game-dir the mod's own folder is
    // taken, which is why the mod's path was made absolute first.
    const fs::path folder = gameDir ? fs::absolute(*gameDir, error) : modPath.parent_path();
    const std::string problem = error ? "no such folder" : FolderProblem(folder.string());
    if (!problem.empty()) {
        std::cerr << "gta3patch apply: " << ForOutput(gameDir ? *gameDir : folder.string(), STDERR_FILENO) << ": "
                  << problem << "\n";
        return 2;
    }

    TApplyRequest request;
    request.ModPath = modPath.string();
    request.BaseFolder = folder.string();
    request.Options.DryRun = flags.DryRun;
    // The flag is negative and the option positive: the journal is kept unless --no-undo was
    // given.
    request.Options.Journal = !flags.NoUndo;
    request.Options.KeepCache = flags.KeepCache;
    request.Options.Waiting = CommandWaiting("apply", flags.NoWait);
    TRunTally tally;
    // The console keeps a reference to the tally, so the tally has to be declared first and
    // outlive it. Record outcomes reach the tally through the console while Apply runs, and the
    // summary is read from it at the end.
    TConsoleRun console(tally);
    TRunSummary run;
    try {
        // Each handler below returns, so the code after the try block runs only when Apply came
        // back and run holds its result.
        run = Apply(request, console);
    } catch (const EModOpenError& failure) {
        // As the window logs it; a script needs to see the failure as well.
        console.AddLogLine("Error opening mod-file");
        console.Reason(std::string("Error opening mod-file: ") + failure.what());
        return 1;
    } catch (const EGameFolderBusy&) {
        return ReportBusy("apply", request.BaseFolder);
    } catch (const std::exception& failure) {
        // Puts the last log line out before the failure is reported, keeping the order in which
        // things happened.
        console.Flush();
        return ReportFailure(failure);
    }
    // The log is complete here, so its last line is shown before the earlier runs are looked up
    // instead of waiting for the first note.
    console.Flush();
    // Where the mod wrote (would write) over an earlier run still applied.
    try {
        for (const TRunConflict& conflict : RunConflicts(request, run)) console.Reason(ConflictLine(conflict));
    } catch (const std::exception& failure) {
        // Failing to read the earlier runs costs only this note: the mod has already been applied,
        // and the exit code still comes from the run itself.
        console.Reason("The earlier runs in " + std::string(kJournalFolder) + " could not be read: " +
                       DescribeError(failure));
    }
    if (!run.CacheNote.empty()) console.Reason(run.CacheNote);
    if (run.GameFilesInUse > 0)
        console.Reason("gta3patch apply: " + std::to_string(run.GameFilesInUse) +
                       (run.GameFilesInUse == 1 ? " game file was" : " game files were") +
                       " held by another program (the game?) and not written; close it and apply the mod again");
    console.Reason(tally.Summary(flags.DryRun, folder.string(), gameDir.has_value()));
    // The exit code rests on the run's own verdict, not on the tally's counts, which serve only
    // the summary line.
    return run.Succeeded() ? 0 : 1;
}

int RunIndex(const std::string& gameFile) {
    // The extension is compared in lower case, so "GTA3.IMG" is caught as well. A match means the
    // name ends in four characters that can be cut off: "models/gta3.img" gives the suggestion
    // "models/gta3.dir".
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
        const std::string name = WindowsName(gameFile);
        TPatchTables tables;
        // This step has to come first: it returns the file whose path IndexTextures then works on,
        // and both share the same tables.
        const TTextureFile target = IndexArchiveDirectory(name, tables);
        IndexTextures(tables, target.Path);

        // The heading row also keeps the table from being empty when no texture is found, which
        // PrintTable relies on. The headings, the alignment list and the cells pushed below must
        // keep the same eight columns in the same order.
        std::vector<TRow> rows{{"Pos", "DirID", "Kombi", "Type", "Dimensions", "Size", "SizeBytes", "FPos"}};
        const std::vector<bool> right{true, true, false, false, false, true, true, true};
        TRecordTable& textures = tables.TextureTable;
        // Text is converted before it enters a row, so the column widths are measured on what is
        // really printed.
        auto cell = [](const std::string& text) { return ForOutput(text, STDOUT_FILENO); };
        auto number = [](int64_t value) { return std::to_string(value); };
        for (textures.GoFirst(); !textures.AtEnd(); textures.GoNext()) {
            // TextureRows is read at the record where the TextureTable cursor stands, so the row
            // has to be fetched anew after each GoNext.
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


// CLI11 stores parsed values through references to these fields, after this function has returned.
// The shared pointer captured by the returned action keeps them alive, so that action must be kept
// until parsing and the command are over.
TSubcommand AddApplyCommand(CLI::App& app) {
    struct TArguments {
        std::string ModFile;
        std::optional<std::string> GameDir;
        TApplyFlags Flags;
    };
    auto arguments = std::make_shared<TArguments>();
    CLI::App* apply = app.add_subcommand("apply", "Apply a mod to the game, printing the log");
    apply->footer(
        "Exit codes: 0 the run reached its end, wrote at least one texture (a dry run: would write) and every "
        "texture it wrote is in place (records skipped for the mod's own reasons are fine, and so is a game file "
        "that is not there while others are); 1 no texture was written, a write failed (even if the texture was "
        "put back), a game file was read-only or in use by another program (\"Cannot find\"), an error stopped "
        "the run, the mod could not be opened (\"Error opening mod-file\"), or the log could not be written to "
        "standard output; 2 usage errors.\n"
        "Refused: game-file names that are absolute or lead outside the game folder (logged as \"Cannot "
        "find\"), anything but a regular file (a FIFO, device or folder: \"Cannot find\", \"not a regular file\" "
        "on standard error), and replacements that would write outside their texture (logged as \"--> Skipping\"). "
        "Why a game file cannot be found or parsed, or the mod opened, is told on standard error, and so is "
        "the last line: how many textures were written and skipped, and which game files were not found.");
    apply->add_option("MODFILE", arguments->ModFile, "The mod (.GTA3_Mod)")->required();
    // The optional stays empty when the option is absent, and RunApply then falls back to the
    // mod's folder and words its closing hint differently.
    apply
        ->add_option("--game-dir", arguments->GameDir,
                     "The game folder, the one holding models and txd (default: the mod's folder)")
        ->type_name("DIR");
    TApplyFlags& flags = arguments->Flags;
    apply->add_flag("--dry-run", flags.DryRun,
                    "Check everything and print the log, but write nothing (each \" - OK!\" reads \" - not "
                    "written (dry run)\")");
    apply->add_flag("--no-undo", flags.NoUndo, "Keep nothing for undo (the run cannot be taken back)");
    apply->add_flag("--no-wait", flags.NoWait,
                    "Refuse (exit 1) instead of waiting when another gta3patch is working on the game folder");
    apply->add_flag("--keep-cache", flags.KeepCache,
                    "Leave the game's texture cache (models\\txd.img, models\\txd.dir, data\\CAPS.DAT) in place; "
                    "the game may then go on showing the old textures");
    return {apply, [arguments] { return RunApply(arguments->ModFile, arguments->GameDir, arguments->Flags); }};
}

// The file name is shared with the returned action for the same reason as the arguments of apply:
// the option writes to it during parsing, long after this function ends.
TSubcommand AddIndexCommand(CLI::App& app) {
    auto gameFile = std::make_shared<std::string>();
    CLI::App* index = app.add_subcommand("index", "List the textures a mod can replace in a game file");
    index->add_option("GAMEFILE", *gameFile, "An IMG archive's directory file (.dir) or a lone .txd file")
        ->required();
    return {index, [gameFile] { return RunIndex(*gameFile); }};
}

}  // namespace gta3::cli
