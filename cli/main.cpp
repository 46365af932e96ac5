// gta3patch: the command-line front end. Usage errors exit 2, failures 1.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "StandardOutput.h"
#include "TerminalText.h"
#include "Version.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// True when `argument` ("--help", "-h", "--name=value") names an option of
// `app` itself, one that may come before the subcommand.
bool IsOptionOf(const CLI::App& app, const std::string& argument) {
    const std::string name = argument.substr(0, argument.find('='));
    for (const CLI::Option* option : app.get_options())
        if (option->check_name(name)) return true;
    return false;
}

// A key as `--key` takes it (and, from 1 to 999999, a run number as `--run` does): a decimal integer with an optional sign, in the
// range of a signed 32-bit number, and nothing else (no spaces, no "0x", no
// leading zeros read as octal, no suffix). None when the text is not one.
std::optional<int32_t> ParseKey(const std::string& text) {
    const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == sign ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(sign), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int32_t value = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// Edit distance (insertions, deletions, substitutions) of `a` and `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// For an argument of `command` that looks like an option but is none of its
// own ("--gamedir"): " (did you mean --game-dir?)", naming the long option
// closest to it when one is close enough to be what was meant (at most a
// third of its letters differ); otherwise empty.
std::string DidYouMean(const CLI::App& command, int argc, char** argv) {
    for (int k = 2; k < argc; ++k) {
        const std::string argument = argv[k];
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0 || IsOptionOf(command, argument)) continue;
        const std::string given = argument.substr(2, argument.find('=') - 2);
        std::string best;
        size_t bestDistance = given.size() / 3 + 1;
        for (const CLI::Option* option : command.get_options())
            for (const std::string& name : option->get_lnames()) {
                const size_t distance = EditDistance(given, name);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = name;
                }
            }
        if (!best.empty()) return " (did you mean --" + best + "?)";
    }
    return "";
}

const CLI::Validator kDecimalKey(
    [](std::string& text) {
        return ParseKey(text) ? std::string()
                              : "'" + text + "' is not a decimal integer from -2147483648 to 2147483647";
    },
    "");

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The log and expanded entries go out byte for byte: no "\r" before "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // Named here, not from argv[0]: the usage line reads "gta3patch" wherever
    // the program lies (on Windows argv[0] is the exe's full path).
    CLI::App app{"gta3patch: apply GTA3 texture mods, take them back, look inside them and make them", "gta3patch"};
    app.require_subcommand(1);
    app.set_version_flag("--version", gta3::kVersionLine);
    // Options are "-o" and "--output" on every system; "/..." is a path
    // (on Windows: from the current drive's root), never an option.
    app.allow_windows_style_options(false);

    std::string modFile, name, gameFile;
    std::optional<std::string> outFile, gameDir;
    std::string keyText = "0";

    auto* list = app.add_subcommand("list", "List the files inside a mod, in the order they are stored");
    list->add_option("MODFILE", modFile, "The mod (.GTA3_Mod)")->required();

    auto* expand = app.add_subcommand("expand", "Unpack the file of one name from a mod");
    expand->add_option("MODFILE", modFile, "The mod (.GTA3_Mod)")->required();
    expand->add_option("NAME", name, "The file's name inside the mod, as list shows it (letter case ignored)")
        ->required();
    expand->add_option("-o,--output", outFile, "The file to write (default: standard output)")->type_name("OUTFILE");
    expand->add_option("--key", keyText, "The key of a locked mod (a signed 32-bit number)")
        ->type_name("N")
        ->check(kDecimalKey);

    auto* apply = app.add_subcommand("apply", "Apply a mod to the game, printing the log");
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
    apply->add_option("MODFILE", modFile, "The mod (.GTA3_Mod)")->required();
    apply
        ->add_option("--game-dir", gameDir,
                     "The game folder, the one holding models and txd (default: the mod's folder)")
        ->type_name("DIR");
    gta3::cli::TApplyFlags applyFlags;
    apply->add_flag("--dry-run", applyFlags.DryRun,
                    "Check everything and print the log, but write nothing (each \" - OK!\" reads \" - not "
                    "written (dry run)\")");
    apply->add_flag("--no-undo", applyFlags.NoUndo, "Keep nothing for undo (the run cannot be taken back)");
    apply->add_flag("--no-wait", applyFlags.NoWait, "Refuse (exit 1) instead of waiting when another gta3patch is working on the game folder");
    apply->add_flag("--keep-cache", applyFlags.KeepCache,
                    "Leave the game's texture cache (models\\txd.img, models\\txd.dir, data\\CAPS.DAT) in place; "
                    "the game may then go on showing the old textures");

    gta3::cli::TUndoFlags undoFlags;
    int runNumber = 0;
    // A run's number as its journal's name has it: 1 to 999999.
    const CLI::Validator runRange(
        [](std::string& text) {
            const std::optional<int32_t> number = ParseKey(text);
            return number && *number >= 1 && *number <= 999999 && text[0] != '+' && text[0] != '-'
                       ? std::string()
                       : "'" + text + "' is not a run number (1 to 999999)";
        },
        "");
    auto* undo = app.add_subcommand(
        "undo", "Take back a run (the newest, or any with --run): put back the textures it overwrote");
    undo->add_option("--game-dir", gameDir, "The game folder the run was applied to (default: the current folder)")
        ->type_name("DIR");
    auto* undoRun = undo->add_option("--run", runNumber,
                                     "Take back run N alone (as history numbers it); textures later runs wrote "
                                     "over keep their bytes")
                        ->type_name("N")
                        ->check(runRange);
    auto* undoAll = undo->add_flag("--all", undoFlags.All, "Take back every run, newest first");
    undoRun->excludes(undoAll);
    undo->add_flag("--force", undoFlags.Force, "Also put back textures that something else changed after the run");
    undo->add_flag("--skip-damaged", undoFlags.SkipDamaged,
                   "Leave damaged undo journals as they are and take back the older runs");
    undo->add_flag("--no-wait", undoFlags.NoWait, "Refuse (exit 1) instead of waiting when another gta3patch is working on the game folder");
    undo->footer(
        "Exit codes: 0 done; 1 a texture changed after the run, or a game file of another length, was left alone, "
        "a damaged undo journal stopped undo, something failed, or the run asked for is not there, wrote nothing "
        "or was taken back already; 2 usage errors.");

    auto* history = app.add_subcommand("history", "List the runs that undo can take back, newest first");
    history->add_option("--game-dir", gameDir, "The game folder the runs were applied to (default: the current folder)")
        ->type_name("DIR");
    auto* historyRun = history
                           ->add_option("--run", runNumber,
                                        "List the textures run N wrote and whether each still holds its bytes or "
                                        "which later run wrote over it")
                           ->type_name("N")
                           ->check(runRange);
    history->footer(
        "One line per run: number, start time, the mod's file name and the first 12 hex digits of its SHA-256, "
        "textures written, and state: applied, interrupted, partly undone, undone, damaged, or stale (a file it "
        "wrote is missing or has another length). Exit codes: 0 done; 1 no such run (--run) or a failure; 2 usage "
        "errors.");

    auto* forget = app.add_subcommand("forget", "Drop the undo journal of a run that is stale or damaged");
    forget->add_option("--game-dir", gameDir, "The game folder the run was applied to (default: the current folder)")
        ->type_name("DIR");
    forget->add_option("--run", runNumber, "The run, as history numbers it")->type_name("N")->required()->check(runRange);
    bool forgetNoWait = false;
    forget->add_flag("--no-wait", forgetNoWait, "Refuse (exit 1) instead of waiting when another gta3patch is working on the game folder");
    forget->footer(
        "Only a run that is stale (a file it wrote is missing or has another length) or damaged is dropped; it then "
        "blocks nothing. Exit codes: 0 dropped; 1 not dropped (the run is applied, taken back, or not there; "
        "the output says why) or a failure; 2 usage errors.");

    auto* index = app.add_subcommand("index", "List the textures a mod can replace in a game file");
    index->add_option("GAMEFILE", gameFile, "An IMG archive's directory file (.dir) or a lone .txd file")->required();

    std::string methodName = "lh5";
    std::vector<std::string> files, makeDirs;
    std::optional<std::string> picturesDir;
    bool dither = false;
    auto* make = app.add_subcommand(
        "make", "Make a mod from an original and an edited game folder, or from edited pictures");
    make->add_option("DIRS", makeDirs,
                     "ORIGINAL_DIR EDITED_DIR: the game folder as it was and a copy with edited textures; with "
                     "--pictures, GAMEDIR: the game folder the pictures were exported from")
        ->required()
        ->expected(-1)
        ->type_name("DIR");
    make->add_option("--pictures", picturesDir,
                     "Make the mod from the pictures gta3patch export wrote into OUTDIR (the edited ones)")
        ->type_name("OUTDIR");
    make->add_option("-o,--output", outFile, "The mod to write (NAME.GTA3_Mod)")
        ->required()
        ->type_name("NAME.GTA3_Mod");
    make->add_option("--method", methodName, "How textures are compressed: lh5 (default), lzh, rle, non")
        ->type_name("lh5|lzh|rle|non");
    make->add_flag("--dither", dither,
                   "With --pictures: dither 16-bit textures (ordered, 4x4 Bayer) and quantized 8-bit paletted ones "
                   "(Floyd-Steinberg) instead of rounding each pixel to its nearest colour");
    make->footer(
        "Exit codes: 0 every change (every edited picture) travels; 1 some could not (the mod is still written "
        "with the rest), no texture or picture differs (no mod is written), or a file cannot be read or written; "
        "2 usage errors and an output that is or lies inside a folder read.");

    std::string exportSource, exportDir;
    auto* exportCommand =
        app.add_subcommand("export", "Write every texture of a game file or game folder as a PNG picture to edit");
    exportCommand
        ->add_option("SOURCE", exportSource,
                     "A game folder, an IMG archive's directory file (.dir) or a lone .txd file")
        ->required()
        ->type_name("GAMEFILE|GAMEDIR");
    exportCommand
        ->add_option("-o,--output", exportDir,
                     "The folder to write the pictures and their index file (gta3patch-pictures.txt) into; not "
                     "inside the game folder")
        ->required()
        ->type_name("OUTDIR");
    exportCommand->footer(
        "Exit codes: 0 done; 1 a game file could not be read or a picture written; 2 usage errors and an OUTDIR "
        "inside the game folder.");

    auto* pack =
        app.add_subcommand("pack", "Put files into an archive, each under its file name (for tests and tools)");
    pack->add_option("FILE", files, "The files to put in")->required();
    pack->add_option("-o,--output", outFile, "The archive to write")->required()->type_name("OUTFILE");
    pack->add_option("--method", methodName, "How files are compressed: lh5 (default), lzh, rle, non")
        ->type_name("lh5|lzh|rle|non");
    pack->add_option("--key", keyText, "Lock every file with this key (a signed 32-bit number, not 0)")
        ->type_name("N")
        ->check(kDecimalKey);

    std::string showFile, showDir;
    auto* show = app.add_subcommand("show", "Draw the textures of a mod or a game file as pictures (PNG files and index.html)");
    show->add_option("FILE", showFile,
                     "A mod (.GTA3_Mod), or an IMG archive's directory file (.dir) or a lone .txd file")
        ->required();
    show->add_option("--game-dir", gameDir, "With a mod: the game folder, to show its textures beside the mod's")
        ->type_name("DIR");
    show->add_option("-o,--output", showDir, "The folder to write the pictures into (made if missing)")->required()
        ->type_name("OUTDIR");

    // Named in the error, rather than CLI11's "arguments were not expected"
    // or "A subcommand is required" followed by the whole help.
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands([&](CLI::App* sub) {
                                                  return sub->check_name(argv[1]);
                                              }).empty()) {
        std::cerr << "gta3patch: unknown subcommand '" << gta3::cli::ForOutput(argv[1], 2)
                  << "' (use list, expand, apply, undo, history, forget, index, make, export, pack or show; see gta3patch --help)\n";
        return 2;
    }
    if (argc > 1 && argv[1][0] == '-' && !IsOptionOf(app, argv[1])) {
        std::cerr << "gta3patch: unknown option '" << gta3::cli::ForOutput(argv[1], 2)
                  << "' (a subcommand comes first; see gta3patch --help)\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        // One line saying what is wrong, and where the help is.
        const std::string sub = argc > 1 && argv[1][0] != '-' ? std::string(" ") + argv[1] : std::string();
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        const std::string hint = chosen.empty() ? std::string() : DidYouMean(*chosen.front(), argc, argv);
        std::cerr << "gta3patch" << sub << ": " << gta3::cli::ForOutput(e.what(), 2) << gta3::cli::ForOutput(hint, 2)
                  << " (see gta3patch" << sub << " --help)\n";
        return 2;
    }

    const int32_t key = ParseKey(keyText).value_or(0);  // checked while parsing
    const auto run = [&]() -> int {
        if (*list) return gta3::cli::RunList(modFile);
        if (*expand) return gta3::cli::RunExpand(modFile, name, outFile, key);
        if (*apply) return gta3::cli::RunApply(modFile, gameDir, applyFlags);
        if (*undo) {
            if (undoRun->count() > 0) undoFlags.Run = runNumber;
            return gta3::cli::RunUndo(gameDir, undoFlags);
        }
        if (*history)
            return gta3::cli::RunHistory(gameDir, historyRun->count() > 0 ? std::optional<int>(runNumber) : std::nullopt);
        if (*forget) return gta3::cli::RunForget(gameDir, runNumber, forgetNoWait);
        if (*make) {
            if (picturesDir && makeDirs.size() == 1)
                return gta3::cli::RunMakePictures(*picturesDir, makeDirs[0], *outFile, methodName, dither);
            if (!picturesDir && makeDirs.size() == 2 && !dither)
                return gta3::cli::RunMake(makeDirs[0], makeDirs[1], *outFile, methodName);
            std::cerr << "gta3patch make: give ORIGINAL_DIR EDITED_DIR, or --pictures OUTDIR GAMEDIR (--dither goes "
                         "with --pictures; see gta3patch make --help)\n";
            return 2;
        }
        if (*exportCommand) return gta3::cli::RunExport(exportSource, exportDir);
        if (*pack) return gta3::cli::RunPack(*outFile, files, methodName, key);
        if (*show) return gta3::cli::RunShow(showFile, gameDir, showDir);
        return gta3::cli::RunIndex(gameFile);
    };
    // Output that could not be written fails every command the same way.
    const int code = run();
    return gta3::cli::FinishStdout(app.get_subcommands().front()->get_name(), code);
}
