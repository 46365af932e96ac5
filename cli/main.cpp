// gta3patch: the command-line front end. Usage errors exit 2, failures 1.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <iostream>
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

    using namespace gta3::cli;
    // In the order the help lists them.
    const std::vector<TSubcommand> commands = {AddListCommand(app),    AddExpandCommand(app), AddApplyCommand(app),
                                               AddUndoCommand(app),    AddHistoryCommand(app), AddForgetCommand(app),
                                               AddIndexCommand(app),   AddMakeCommand(app),   AddExportCommand(app),
                                               AddPackCommand(app),    AddShowCommand(app)};

    // Named in the error, rather than CLI11's "arguments were not expected"
    // or "A subcommand is required" followed by the whole help.
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands([&](CLI::App* sub) {
                                                  return sub->check_name(argv[1]);
                                              }).empty()) {
        std::cerr << "gta3patch: unknown subcommand '" << ForOutput(argv[1], 2)
                  << "' (use list, expand, apply, undo, history, forget, index, make, export, pack or show; see gta3patch --help)\n";
        return 2;
    }
    if (argc > 1 && argv[1][0] == '-' && !IsOptionOf(app, argv[1])) {
        std::cerr << "gta3patch: unknown option '" << ForOutput(argv[1], 2)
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
        std::cerr << "gta3patch" << sub << ": " << ForOutput(e.what(), 2) << ForOutput(hint, 2)
                  << " (see gta3patch" << sub << " --help)\n";
        return 2;
    }

    // Output that could not be written fails every command the same way.
    const CLI::App* chosen = app.get_subcommands().front();
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const TSubcommand& each) { return each.Command == chosen; });
    return FinishStdout(chosen->get_name(), command->Run());
}
