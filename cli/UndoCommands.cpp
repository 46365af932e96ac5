// gta3patch undo / history / forget.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "ArgumentChecks.h"
#include "Commands.h"
#include "GameFolderWait.h"
#include "Exception.h"
#include "History.h"
#include "Journal.h"
#include "Paths.h"
#include "RunDetails.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "Undo.h"

namespace gta3::cli {

namespace {

// The base folder: --game-dir, else the current folder, made absolute once
// here so that nothing later depends on the current folder. Gives false
// (after saying why) when it is no folder.
bool BaseFolder(const char* command, const std::optional<std::string>& gameDir, std::string& base) {
    // Only a folder given by the user is checked here; without --game-dir the problem stays empty
    // and the current folder is asked for below.
    const std::string problem = gameDir ? FolderProblem(*gameDir) : std::string();
    if (!problem.empty()) {
        std::cerr << "gta3patch " << command << ": " << ForOutput(*gameDir, STDERR_FILENO) << ": " << problem << "\n";
        return false;
    }
    // Stays clear when --game-dir was given, since current_path is then not called and the check
    // below passes.
    std::error_code error;
    const std::filesystem::path folder = gameDir ? std::filesystem::path(*gameDir) : std::filesystem::current_path(error);
    if (error) {
        std::cerr << "gta3patch " << command << ": the current folder cannot be named: " << error.message() << "\n";
        return false;
    }
    // From /home/games, "gta3" becomes /home/games/gta3. Symbolic links are not resolved.
    base = std::filesystem::absolute(folder, error).string();
    // A failed absolute gives an empty path, so the name as it stands is used rather than nothing.
    if (error) base = folder.string();
    return true;
}

// After an undo: the runs still applied in the folder, newest first, told on
// standard error with the command that takes the newest back, so a player who
// applied twice and undid once knows the game is still modded.
void TellRunsStillApplied(const std::string& base, const std::optional<std::string>& gameDir) {
    // Called after the undo has finished: the journals are read afresh, so the run just taken back
    // is judged by its new state.
    TFileSystem& fs = DiskFileSystem();
    const std::string folder = JournalFolder(base);
    std::vector<std::string> names = JournalNames(fs, base);
    std::string runs;
    int count = 0, newest = 0;
    // Walked from the back, where the newest name stands, so the first applied run met is the
    // newest one.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        // Only the state, the number and the mod's file name are used here, so the check of the
        // old bytes is left out.
        const TJournalRun run = ReadJournalOrDamage(fs, folder, *name, TJournalCheck::SkipOldBytes);
        if (!run.Applied()) continue;
        // The count goes up for each applied run, but newest is set at the first alone; later ones
        // are older.
        if (count++ == 0) newest = run.Number;
        // At most five runs are named and the rest only counted: with 8 applied, five are listed
        // and " and 3 more" follows.
        if (count <= 5)
            runs += (runs.empty() ? "" : ", ") + std::to_string(run.Number) + " (" + HostFileName(run.ModFile) + ")";
    }
    if (count == 0) return;
    if (count > 5) runs += " and " + std::to_string(count - 5) + " more";
    // Names the absolute base rather than the words typed, so the command still works from another
    // folder. Without --game-dir it is left short and counts on being run from the same current
    // folder.
    const std::string command = "gta3patch undo" + (gameDir ? " --game-dir " + CommandLineWord(base) : std::string());
    const std::string line =
        count == 1 ? "run " + runs + " is still applied: `" + command + "` again takes it back"
                   : "runs " + runs + " are still applied: `" + command + "` again takes back run " +
                         std::to_string(newest);
    std::cerr << "gta3patch undo: " << ForOutput(line, STDERR_FILENO) << "\n";
}

}  // namespace

// Gives the exit code: 2 for a bad base folder, 0 when the outcome is complete, 1 for everything
// else. What was done goes to standard output first, then the reasons for what was left go to
// standard error.
int RunUndo(const std::optional<std::string>& gameDir, const TUndoFlags& flags) {
    std::string base;
    if (!BaseFolder("undo", gameDir, base)) return 2;
    try {
        TUndo undo(DiskFileSystem(), base, CommandWaiting("undo", flags.NoWait));
        // A run number takes precedence, and flags.All is not passed on with it; the command line
        // refuses the two together. Without a number, flags.All goes to UndoRuns, which serves
        // both the newest run and all of them.
        const TUndoOutcome outcome = flags.Run ? undo.UndoRunNumbered(*flags.Run, flags.Force, flags.SkipDamaged)
                                               : undo.UndoRuns(flags.All, flags.Force, flags.SkipDamaged);
        std::string out;
        for (const std::string& line : outcome.Lines) out += line + "\n";
        WriteStdout(ForOutput(out, STDOUT_FILENO));
        // This notice and the two after it are independent, so one undo can print several of them.
        if (outcome.RangesChanged > 0)
            std::cerr << "gta3patch undo: " << outcome.RangesChanged
                      << (outcome.RangesChanged == 1 ? " range was" : " ranges were")
                      << " changed since the run and left alone; --force writes them back too\n";
        // Unlike the notice above, this one does not offer --force.
        if (outcome.RangesOtherLength > 0)
            std::cerr << "gta3patch undo: " << outcome.RangesOtherLength
                      << (outcome.RangesOtherLength == 1 ? " range was" : " ranges were")
                      << " left alone: their file has another length than the run left (another file)\n";
        if (outcome.RunsDamaged > 0)
            std::cerr << "gta3patch undo: a damaged journal in " << ForOutput(outcome.Folder, STDERR_FILENO)
                      << " stopped undo; gta3patch undo --skip-damaged leaves it as it is and takes back the "
                         "older runs\n";
        // Needs at least one run taken back, but not a complete outcome. It also follows --run:
        // after undo --run 3, with run 4 still applied, run 4 is named. With --all it is skipped.
        if (!flags.All && outcome.RunsUndone > 0) TellRunsStillApplied(base, gameDir);
        return outcome.Complete() ? 0 : 1;
    } catch (const EGameFolderBusy&) {
        // Caught ahead of the general handler so that a busy game folder gets its own report.
        return ReportBusy("undo", base);
    } catch (const std::exception& failure) {
        return ReportFailure(failure);
    }
}

// One journal at a time, newest first, each read without its old bytes, and
// its line written out before the next is read.
int RunHistory(const std::optional<std::string>& gameDir, std::optional<int> number) {
    std::string base;
    if (!BaseFolder("history", gameDir, base)) return 2;
    try {
        TFileSystem& fs = DiskFileSystem();
        const std::string folder = JournalFolder(base);
        // With a number, that run's details are printed and the list below is not reached.
        if (number) {
            const std::optional<std::vector<std::string>> lines = RunDetailLines(fs, base, *number);
            // No value means there is no such run, which is exit 1.
            if (!lines) {
                WriteStdout(ForOutput("no run " + std::to_string(*number) + " in " + folder + "\n", STDOUT_FILENO));
                return 1;
            }
            std::string out;
            for (const std::string& line : *lines) out += line + "\n";
            WriteStdout(ForOutput(out, STDOUT_FILENO));
            return 0;
        }
        std::vector<std::string> names = JournalNames(fs, base);
        // JournalNames gives the oldest first; the list is shown the other way round.
        std::reverse(names.begin(), names.end());
        // An empty history is an answer, not a failure: exit 0, unlike a numbered run that is not
        // there.
        if (names.empty()) {
            WriteStdout(ForOutput("no runs in " + folder + "\n", STDOUT_FILENO));
            return 0;
        }
        WriteStdout(ForOutput("runs in " + folder + ":\n", STDOUT_FILENO));
        for (const std::string& name : names) {
            // Read whole: a journal whose old bytes fail their CRC is
            // damaged, as undo would find it.
            const TJournalRun run = ReadJournalOrDamage(fs, folder, name);
            WriteStdout(ForOutput(HistoryLine(run, base) + "\n", STDOUT_FILENO));
        }
        return 0;
    } catch (const std::exception& failure) {
        return ReportFailure(failure);
    }
}

// ForgetRun decides whether the journal may go and words the answer; this function prints that
// line and picks the exit code. Like undo it is given the waiting rule, since another process may
// be working on the folder.
int RunForget(const std::optional<std::string>& gameDir, int number, bool noWait) {
    std::string base;
    if (!BaseFolder("forget", gameDir, base)) return 2;
    try {
        const TForgetOutcome outcome = ForgetRun(DiskFileSystem(), base, number, CommandWaiting("forget", noWait));
        WriteStdout(ForOutput(outcome.Line + "\n", STDOUT_FILENO));
        // A refusal comes back as an outcome, not as an exception: its reason is in the line just
        // printed, and only the exit code differs.
        return outcome.Forgotten ? 0 : 1;
    } catch (const EGameFolderBusy&) {
        return ReportBusy("forget", base);
    } catch (const std::exception& failure) {
        return ReportFailure(failure);
    }
}


// Registers the options and gives back the subcommand with the function that runs it. Nothing is
// undone here: main parses first, then calls the function of the subcommand chosen.
TSubcommand AddUndoCommand(CLI::App& app) {
    struct TArguments {
        std::optional<std::string> GameDir;
        int Run = 0;
        TUndoFlags Flags;
    };
    // CLI11 keeps references to these fields and fills them during parsing, after this function
    // has returned. The lambda's copy of the pointer keeps them alive until the command runs;
    // plain locals would dangle.
    auto arguments = std::make_shared<TArguments>();
    CLI::App* undo = app.add_subcommand(
        "undo", "Take back a run (the newest, or any with --run): put back the textures it overwrote");
    undo->add_option("--game-dir", arguments->GameDir,
                     "The game folder the run was applied to (default: the current folder)")
        ->type_name("DIR");
    // The option itself is kept, because the int alone cannot tell whether --run was given.
    CLI::Option* run = undo->add_option("--run", arguments->Run,
                                        "Take back run N alone (as history numbers it); textures later runs wrote "
                                        "over keep their bytes")
                           ->type_name("N")
                           ->check(RunNumber());
    TUndoFlags& flags = arguments->Flags;
    CLI::Option* all = undo->add_flag("--all", flags.All, "Take back every run, newest first");
    // One call covers both orders of the two options; giving both is a parse error, which main
    // turns into exit 2.
    run->excludes(all);
    undo->add_flag("--force", flags.Force, "Also put back textures that something else changed after the run");
    undo->add_flag("--skip-damaged", flags.SkipDamaged,
                   "Leave damaged undo journals as they are and take back the older runs");
    undo->add_flag("--no-wait", flags.NoWait,
                   "Refuse (exit 1) instead of waiting when another gta3patch is working on the game folder");
    undo->footer(
        "Exit codes: 0 done; 1 a texture changed after the run, or a game file of another length, was left alone, "
        "a damaged undo journal stopped undo, something failed, or the run asked for is not there, wrote nothing "
        "or was taken back already; 2 usage errors.");
    // The captured option belongs to the app, so this function may be called only while the app
    // lives, as it does in main.
    return {undo, [arguments, run] {
                // Flags.Run is set only when the option was on the command line. Otherwise it
                // stays empty and RunUndo goes to UndoRuns instead of looking for run 0.
                if (run->count() > 0) arguments->Flags.Run = arguments->Run;
                return RunUndo(arguments->GameDir, arguments->Flags);
            }};
}

// Has no --no-wait: RunHistory asks for no waiting rule, as it only reads journals and prints.
TSubcommand AddHistoryCommand(CLI::App& app) {
    struct TArguments {
        std::optional<std::string> GameDir;
        int Run = 0;
    };
    // Shared with the lambda for the same reason as in AddUndoCommand: parsing writes here later.
    auto arguments = std::make_shared<TArguments>();
    CLI::App* history = app.add_subcommand("history", "List the runs that undo can take back, newest first");
    history
        ->add_option("--game-dir", arguments->GameDir,
                     "The game folder the runs were applied to (default: the current folder)")
        ->type_name("DIR");
    CLI::Option* run = history
                           ->add_option("--run", arguments->Run,
                                        "List the textures run N wrote and whether each still holds its bytes or "
                                        "which later run wrote over it")
                           ->type_name("N")
                           ->check(RunNumber());
    history->footer(
        "One line per run: number, start time, the mod's file name and the first 12 hex digits of its SHA-256, "
        "textures written, and state: applied, interrupted, partly undone, undone, damaged, or stale (a file it "
        "wrote is missing or has another length). Exit codes: 0 done; 1 no such run (--run) or a failure; 2 usage "
        "errors.");
    // --run 4 passes 4 and gives that run's details; without the option nullopt asks for the whole
    // list.
    return {history, [arguments, run] {
                return RunHistory(arguments->GameDir,
                                  run->count() > 0 ? std::optional<int>(arguments->Run) : std::nullopt);
            }};
}

// Follows the pattern of the two functions above, with a number that has to be given.
TSubcommand AddForgetCommand(CLI::App& app) {
    struct TArguments {
        std::optional<std::string> GameDir;
        int Run = 0;
        bool NoWait = false;
    };
    auto arguments = std::make_shared<TArguments>();
    CLI::App* forget = app.add_subcommand("forget", "Drop the undo journal of a run that is stale or damaged");
    forget->add_option("--game-dir", arguments->GameDir,
                       "The game folder the run was applied to (default: the current folder)")
        ->type_name("DIR");
    // As the option is required, parsing fails without it and the lambda never sees the starting
    // 0. That is why no count is checked here, unlike in undo and history.
    forget->add_option("--run", arguments->Run, "The run, as history numbers it")
        ->type_name("N")
        ->required()
        ->check(RunNumber());
    forget->add_flag("--no-wait", arguments->NoWait,
                     "Refuse (exit 1) instead of waiting when another gta3patch is working on the game folder");
    forget->footer(
        "Only a run that is stale (a file it wrote is missing or has another length) or damaged is dropped; it then "
        "blocks nothing. Exit codes: 0 dropped; 1 not dropped (the run is applied, taken back, or not there; "
        "the output says why) or a failure; 2 usage errors.");
    return {forget, [arguments] { return RunForget(arguments->GameDir, arguments->Run, arguments->NoWait); }};
}

}  // namespace gta3::cli
