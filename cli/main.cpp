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

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// A key as `--key` takes it: a decimal integer with an optional sign, in the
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
    CLI::App app{"gta3patch: make, inspect and apply GTA3 texture mods"};
    app.require_subcommand(1);
    // Options are "-o" and "--output" on every system; "/..." is a path
    // (on Windows: from the current drive's root), never an option.
    app.allow_windows_style_options(false);

    std::string modFile, name, gameFile;
    std::optional<std::string> outFile, gameDir;
    std::string keyText = "0";

    auto* list = app.add_subcommand("list", "Show the archive header and every entry the walk meets");
    list->add_option("MODFILE", modFile, "The .GTA3_Mod file")->required();

    auto* expand = app.add_subcommand("expand", "Expand every entry of one name");
    expand->add_option("MODFILE", modFile, "The .GTA3_Mod file")->required();
    expand->add_option("NAME", name, "Entry name (ASCII letters ignore case)")->required();
    expand->add_option("-o,--output", outFile, "Output file (default: standard output)");
    expand->add_option("--key", keyText, "Key for locked entries (signed 32-bit)")
        ->type_name("INT")
        ->check(kDecimalKey);

    auto* apply = app.add_subcommand("apply", "Apply a mod to the game files, printing the log");
    apply->footer(
        "Exit codes: 0 the run reached its end and every texture it wrote is in place (skipped records are "
        "fine, and so is a game file that is not there); 1 a write failed (even if the texture was put back), "
        "a game file was in use by another program (\"Cannot find\"), an error stopped the run, the mod "
        "could not be opened (\"Error opening mod-file\"), or the log could not be written to standard output; "
        "2 usage errors.\n"
        "Refused: game-file names that are absolute or lead outside the game folder (logged as \"Cannot "
        "find\"), anything but a regular file (a FIFO, device or folder: \"Cannot find\", \"not a regular file\" "
        "on standard error), and replacements that would write outside their texture (logged as \"--> Skipping\"). "
        "Why a game file cannot be found or parsed, or the mod opened, is told on standard error.");
    apply->add_option("MODFILE", modFile, "The .GTA3_Mod file")->required();
    apply->add_option("--game-dir", gameDir, "Folder game-file names are relative to (default: the mod's folder)");
    gta3::cli::TApplyFlags applyFlags;
    apply->add_flag("--dry-run", applyFlags.DryRun,
                    "Check every record and print the log, each \" - OK!\" as \" - not written (dry run)\"; "
                    "nothing is written or made");
    apply->add_flag("--no-undo", applyFlags.NoUndo, "Keep no undo journal (the run cannot be undone)");
    apply->add_flag("--keep-cache", applyFlags.KeepCache,
                    "Leave the game's texture cache (models\\txd.img, models\\txd.dir, data\\CAPS.DAT) in place");

    bool undoAll = false, undoForce = false;
    auto* undo = app.add_subcommand("undo", "Put back what the newest run not yet undone overwrote");
    undo->add_option("--game-dir", gameDir, "The run's base folder (default: the current folder)");
    undo->add_flag("--all", undoAll, "Undo every run, newest first");
    undo->add_flag("--force", undoForce, "Also put back ranges changed since the run");
    undo->footer("Exit codes: 0 done; 1 a range changed since the run was left alone, or a failure; 2 usage errors.");

    auto* history = app.add_subcommand("history", "List the runs the undo journal holds");
    history->add_option("--game-dir", gameDir, "The runs' base folder (default: the current folder)");

    auto* index = app.add_subcommand("index", "Show the texture index of an IMG directory or TXD file");
    index->add_option("GAMEFILE", gameFile, "An IMG directory file (.dir) or a lone .txd file")->required();

    std::string originalDir, editedDir, methodName = "lh5";
    std::vector<std::string> files;
    auto* make = app.add_subcommand("make", "Make a mod from an original and an edited game folder");
    make->add_option("ORIGINAL_DIR", originalDir, "The game folder as it was")->required();
    make->add_option("EDITED_DIR", editedDir, "A copy of it with edited textures")->required();
    make->add_option("-o,--output", outFile, "The .GTA3_Mod file to write")->required();
    make->add_option("--method", methodName, "How entries are coded: lh5 (default), lzh, rle, non");

    auto* pack = app.add_subcommand("pack", "Write a plain archive of files (entry name = file name)");
    pack->add_option("FILE", files, "Files to pack")->required();
    pack->add_option("-o,--output", outFile, "The archive to write")->required();
    pack->add_option("--method", methodName, "How entries are coded: lh5 (default), lzh, rle, non");
    pack->add_option("--key", keyText, "Encipher every entry with this key (signed 32-bit, not 0)")
        ->type_name("INT")
        ->check(kDecimalKey);

    std::string showFile, showDir;
#if defined(_WIN32)
    const char* showText = "Write a sheet of texture pictures (not available on Windows)";
#else
    const char* showText = "Write a sheet of texture pictures (PNG files and index.html)";
#endif
    auto* show = app.add_subcommand("show", showText);
    show->add_option("FILE", showFile, "A .GTA3_Mod file, or an IMG directory file (.dir) or lone .txd file")
        ->required();
    show->add_option("--game-dir", gameDir, "With a mod: the game folder, to show its textures beside the mod's");
    show->add_option("-o,--output", showDir, "Folder for the sheet (made if missing)")->required();

    // Named in the error, rather than CLI11's "arguments were not expected".
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands([&](CLI::App* sub) {
                                                  return sub->check_name(argv[1]);
                                              }).empty()) {
        std::cerr << "gta3patch: unknown subcommand '" << gta3::cli::ForOutput(argv[1], 2)
                  << "' (use list, expand, apply, undo, history, index, make, pack or show)\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        app.exit(e, std::cerr, std::cerr);
        std::cerr << app.help();
        return 2;
    }

    const int32_t key = ParseKey(keyText).value_or(0);  // checked while parsing
    const auto run = [&]() -> int {
        if (*list) return gta3::cli::RunList(modFile);
        if (*expand) return gta3::cli::RunExpand(modFile, name, outFile, key);
        if (*apply) return gta3::cli::RunApply(modFile, gameDir, applyFlags);
        if (*undo) return gta3::cli::RunUndo(gameDir, undoAll, undoForce);
        if (*history) return gta3::cli::RunHistory(gameDir);
        if (*make) return gta3::cli::RunMake(originalDir, editedDir, *outFile, methodName);
        if (*pack) return gta3::cli::RunPack(*outFile, files, methodName, key);
        if (*show) return gta3::cli::RunShow(showFile, gameDir, showDir);
        return gta3::cli::RunIndex(gameFile);
    };
    // Output that could not be written fails every command the same way.
    const int code = run();
    return gta3::cli::FinishStdout(app.get_subcommands().front()->get_name(), code);
}
