// Standard output of a command. Everything a command prints there goes
// through C's stdout (std::cout writes into it too), whose error indicator
// stays set once a write fails; the command's end looks at it once, so that
// output lost on a full disk or a closed pipe fails the command as any other
// failure does.
#pragma once

#include <string>

namespace gta3::cli {

// Writes `bytes` to standard output as they are and flushes them, so that a
// log line is out before the step after it begins (and before a reason on
// standard error that follows it).
void WriteStdout(const std::string& bytes);

// Flushes standard output after `command` gave `code`. When some of its
// output could not be written, says so on standard error and gives 1 in place
// of 0 (a usage error keeps its 2); otherwise gives `code`.
int FinishStdout(const std::string& command, int code);

}  // namespace gta3::cli
