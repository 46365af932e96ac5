// gta3patch: the command-line front end. Usage errors exit 2, failures 1.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "Commands.h"
#include "TerminalText.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The log and expanded entries go out byte for byte: no "\r" before "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    CLI::App app{"gta3patch: inspect GTA3 mod archives and apply texture mods"};
    app.require_subcommand(1);
    // Options are "-o" and "--output" on every system; "/..." is a path
    // (on Windows: from the current drive's root), never an option.
    app.allow_windows_style_options(false);

    std::string modFile, name, gameFile;
    std::optional<std::string> outFile, gameDir;
    int32_t key = 0;

    auto* list = app.add_subcommand("list", "Show the archive header and every entry the walk meets");
    list->add_option("MODFILE", modFile, "The .GTA3_Mod file")->required();

    auto* expand = app.add_subcommand("expand", "Expand every entry of one name");
    expand->add_option("MODFILE", modFile, "The .GTA3_Mod file")->required();
    expand->add_option("NAME", name, "Entry name (ASCII letters ignore case)")->required();
    expand->add_option("-o,--output", outFile, "Output file (default: standard output)");
    expand->add_option("--key", key, "Key for locked entries (signed 32-bit)");

    auto* apply = app.add_subcommand("apply", "Apply a mod to the game files, printing the log");
    apply->footer(
        "Exit codes: 0 the run reached its end and every texture it wrote is in place (skipped records are "
        "fine); 1 a write failed (even if the texture was put back), an error stopped the run, or the mod "
        "could not be opened (\"Error opening mod-file\"); 2 usage errors.\n"
        "Refused: game-file names that are absolute or lead outside the game folder (logged as \"Cannot "
        "find\"), and replacements that would write outside their texture (logged as \"--> Skipping\"). "
        "Why a game file cannot be found or parsed, or the mod opened, is told on standard error.");
    apply->add_option("MODFILE", modFile, "The .GTA3_Mod file")->required();
    apply->add_option("--game-dir", gameDir, "Folder game-file names are relative to (default: the mod's folder)");

    auto* index = app.add_subcommand("index", "Show the texture index of an IMG directory or TXD file");
    index->add_option("GAMEFILE", gameFile, "An IMG directory file (.dir) or a lone .txd file")->required();

    // Named in the error, rather than CLI11's "arguments were not expected".
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands([&](CLI::App* sub) {
                                                  return sub->check_name(argv[1]);
                                              }).empty()) {
        std::cerr << "gta3patch: unknown subcommand '" << gta3::cli::ForOutput(argv[1], 2)
                  << "' (use list, expand, apply or index)\n";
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

    if (*list) return gta3::cli::RunList(modFile);
    if (*expand) return gta3::cli::RunExpand(modFile, name, outFile, key);
    if (*apply) return gta3::cli::RunApply(modFile, gameDir);
    return gta3::cli::RunIndex(gameFile);
}
