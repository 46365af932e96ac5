/*
 * Gives the commands that lock a game folder their two answers to a busy one: the settings for
 * waiting, with a notice on standard error, or the refusal message and its exit code.
 */
#include "GameFolderWait.h"

#include <unistd.h>

#include "StandardOutput.h"
#include "TerminalText.h"

namespace gta3::cli {

TLockWaiting CommandWaiting(const std::string& command, bool noWait) {
    TLockWaiting waiting;
    waiting.Wait = !noWait;
    // The command name is captured by copy, because the callback outlives this call and its
    // reference parameter.
    waiting.OnWaiting = [command](const std::string& line) {
        WriteAll(STDERR_FILENO, "gta3patch " + command + ": " + line + "\n");
    };
    return waiting;
}

int ReportBusy(const std::string& command, const std::string& base) {
    WriteAll(STDERR_FILENO, ForOutput("gta3patch " + command + ": another gta3patch is working on " + base +
                                          "; nothing was changed: try again once it has finished, or leave out "
                                          "--no-wait to wait for it",
                                      STDERR_FILENO) +
                                "\n");
    return 1;
}

}  // namespace gta3::cli
