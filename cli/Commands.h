// The subcommands of gta3patch. Each returns the process exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace gta3::cli {

// A subcommand added to the command line, and what runs it once the
// arguments are parsed into it (giving the process exit code). Each command's
// file adds its own, with its options and help texts; `main` adds them in the
// order `gta3patch --help` lists them.
struct TSubcommand {
    CLI::App* Command = nullptr;
    std::function<int()> Run;
};
TSubcommand AddListCommand(CLI::App& app);
TSubcommand AddExpandCommand(CLI::App& app);
TSubcommand AddPackCommand(CLI::App& app);
TSubcommand AddApplyCommand(CLI::App& app);
TSubcommand AddIndexCommand(CLI::App& app);
TSubcommand AddUndoCommand(CLI::App& app);
TSubcommand AddHistoryCommand(CLI::App& app);
TSubcommand AddForgetCommand(CLI::App& app);
TSubcommand AddMakeCommand(CLI::App& app);
TSubcommand AddExportCommand(CLI::App& app);
TSubcommand AddShowCommand(CLI::App& app);

int RunList(const std::string& modFile);
int RunExpand(const std::string& modFile, const std::string& name,
              const std::optional<std::string>& outFile, int32_t key);
struct TApplyFlags {
    bool DryRun = false;
    bool NoUndo = false;
    bool KeepCache = false;
    bool NoWait = false;  // refuse, not wait, when another gta3patch works on the game folder
};
int RunApply(const std::string& modFile, const std::optional<std::string>& gameDir, const TApplyFlags& flags = {});
struct TUndoFlags {
    bool All = false;
    bool Force = false;
    bool SkipDamaged = false;
    bool NoWait = false;
    std::optional<int> Run;  // take back this run alone
};
// 0 done; 1 something left alone or failed, or the run asked for is not
// there, wrote nothing or was taken back already.
int RunUndo(const std::optional<std::string>& gameDir, const TUndoFlags& flags);
// Every run, newest first; with `number`, that run's textures (1 when there is no such run).
int RunHistory(const std::optional<std::string>& gameDir, std::optional<int> number);
// 0 the run's journal is dropped; 1 it is not (not stale nor damaged, or not there).
int RunForget(const std::optional<std::string>& gameDir, int number, bool noWait = false);
int RunIndex(const std::string& gameFile);
// Makes a mod from an original and an edited game folder: 0 when every
// change travels, 1 when some could not (the mod is still written) or when
// no texture travels (no mod is written), 2 for an output that is or lies
// inside either folder.
int RunMake(const std::string& originalDir, const std::string& editedDir, const std::string& outFile,
            const std::string& methodName);
// Makes a mod from the pictures `gta3patch export` wrote into `picturesDir`
// and someone edited: 0 when every edited picture travels, 1 when some
// could not (the mod is still written with the rest) or none differs (no
// mod), 2 for usage errors and a refused output.
int RunMakePictures(const std::string& picturesDir, const std::string& gameDir, const std::string& outFile,
                    const std::string& methodName, bool dither);
// Every texture of a game file or folder as a PNG picture with the index
// file: 0 done, 1 a game file could not be read or a picture written, 2 for
// usage errors and an OUTDIR inside the game folder.
int RunExport(const std::string& source, const std::string& outDir);
// A plain archive of the given files, each under its file name; with a key,
// every entry is enciphered. An output that is one of the files: 2.
int RunPack(const std::string& outFile, const std::vector<std::string>& files, const std::string& methodName,
            int32_t key);
int RunShow(const std::string& file, const std::optional<std::string>& gameDir, const std::string& outDir);

// Why `dir` cannot serve as a folder: "no such folder", "not a folder" (a
// file), or "" when it is a folder.
std::string FolderProblem(const std::string& dir);

// Prints "<ClassName>: <message>" on stderr; gives 1.
int ReportFailure(const std::exception& error);

}  // namespace gta3::cli
