// gta3patch show: a texture sheet of a mod (with the game's textures beside
// the replacements when a game folder is given) or of a game file.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "Commands.h"
#include "IndexLimits.h"
#include "RecordOutcomes.h"
#include "SheetBuilder.h"
#include "Stream.h"
#include "TerminalText.h"

namespace gta3::cli {

namespace {

// A mod archive begins with "SPIS" and 0x1A; a game file never does.
bool IsModArchive(const std::string& path) {
    // Decides by content, not by extension, so a renamed mod is still recognised.
    TFileStream file(path, TFileMode::ReadDenyWrite);
    std::array<char, 5> magic{};
    // The length is checked first: a file shorter than five bytes is not a mod archive, and the
    // zeros left in the buffer are never compared.
    return file.ReadAt(0, magic.data(), 5) == 5 && std::string(magic.data(), 5) == std::string("SPIS\x1A", 5);
}

}  // namespace

// Returns 0 once the page is written, 2 when the arguments do not fit together or name a bad
// folder, and 1 when the work itself fails. The output folder is made before FILE is opened, so it
// can remain after a refused or failed run.
int RunShow(const std::string& file, const std::optional<std::string>& gameDir, const std::string& outDir) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path filePath = fs::absolute(file, error);
    const fs::path outPath = fs::absolute(outDir, error);
    if (error) {
        std::cerr << "gta3patch show: " << error.message() << "\n";
        return 2;
    }
    // The output folder first, so that a folder that cannot be made is said
    // as the other refusals are, before any work.
    fs::create_directories(outPath, error);
    // A folder that is already there is no error for create_directories, so an existing output
    // folder can be used again.
    if (error) {
        std::cerr << "gta3patch show: cannot make " << ForOutput(outPath.string(), STDERR_FILENO) << ": "
                  << error.message() << "\n";
        return 1;
    }
    try {
        TSheet sheet;
        if (IsModArchive(filePath.string())) {
            TModSheetOptions options;
            if (gameDir) {
                // The error code can be used again here, as the earlier checks returned if it was
                // set. Without --game-dir this block is skipped and the options keep their
                // defaults.
                const fs::path folder = fs::absolute(*gameDir, error);
                const std::string problem = error ? "no such folder" : FolderProblem(folder.string());
                if (!problem.empty()) {
                    std::cerr << "gta3patch show: " << *gameDir << ": " << problem << "\n";
                    return 2;
                }
                options.WithGame = true;
                options.GameFolder = folder.string();
                // Foretells how each record would fare in this folder, so that the sheet can show
                // it. The outcomes and overwrites are moved out, while the conflict lines stay in
                // place and are printed next.
                TPredictedRun predicted = PredictRecordOutcomes(filePath.string(), folder.string());
                options.Outcomes = std::move(predicted.Outcomes);
                options.Overwrites = std::move(predicted.Overwrites);
                for (const std::string& line : predicted.ConflictLines) std::cerr << line << "\n";
            }
            sheet = BuildModSheet(filePath.string(), outPath, options);
        } else {
            // A game folder given with a game file is refused as a usage error, not silently
            // ignored.
            if (gameDir) {
                std::cerr << "gta3patch show: " << file << " is a game file, not a mod: --game-dir goes with a mod\n";
                return 2;
            }
            sheet = BuildGameSheet(file, outPath);
        }
        // Both branches have filled the sheet by now. The path and summary are printed only after
        // this call returns, so a script that reads that line can count on the page having been
        // written.
        WriteSheetPage(sheet, outPath);
        std::cout << (outPath / "index.html").string() << ": " << sheet.Summary << "\n";
        return 0;
    } catch (const EIndexLimit& failure) {
        // Worded as the run logs a game file it cannot index.
        std::cerr << "Error parsing " << file << ": " << DescribeError(failure) << "\n";
        return 1;
    } catch (const std::exception& failure) {
        return ReportFailure(failure);
    }
}


// As in the other commands, the options write into the shared arguments during parsing, and the
// returned action keeps them alive until RunShow has used them.
TSubcommand AddShowCommand(CLI::App& app) {
    struct TArguments {
        std::string File;
        std::optional<std::string> GameDir;
        std::string OutDir;
    };
    auto arguments = std::make_shared<TArguments>();
    CLI::App* show = app.add_subcommand(
        "show", "Draw the textures of a mod or a game file as pictures (PNG files and index.html)");
    show->add_option("FILE", arguments->File,
                     "A mod (.GTA3_Mod), or an IMG archive's directory file (.dir) or a lone .txd file")
        ->required();
    // Stays empty when not given, which is how RunShow tells a sheet of the mod alone from one
    // with the game's textures beside it.
    show->add_option("--game-dir", arguments->GameDir,
                     "With a mod: the game folder, to show its textures beside the mod's")
        ->type_name("DIR");
    show->add_option("-o,--output", arguments->OutDir, "The folder to write the pictures into (made if missing)")
        ->required()
        ->type_name("OUTDIR");
    return {show, [arguments] { return RunShow(arguments->File, arguments->GameDir, arguments->OutDir); }};
}

}  // namespace gta3::cli
