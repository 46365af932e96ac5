// How the Patcher talks to its front end (the window or the command line):
// the log, the open-file dialog and the end of the program.
#pragma once

#include <optional>
#include <string>

namespace gta3 {

// The log: single-byte text lines.
class TLogSink {
public:
    virtual ~TLogSink() = default;
    virtual void AddLogLine(const std::string& line) = 0;
    // Replaces the last line by that line followed by `suffix`.
    virtual void AppendToLastLogLine(const std::string& suffix) = 0;
    virtual void ClearLog() = 0;
};

// The open-file dialog. Choosing a file makes its folder the process's
// current folder. Gives the chosen file's full path, or nothing if cancelled.
class TFileChooser {
public:
    virtual ~TFileChooser() = default;
    virtual std::optional<std::string> ChooseModFile() = 0;
};

// Where the reason behind a terse log line goes: why the mod could not be
// opened, why a game file "cannot be found" (missing, read-only, held open by
// another program) or could not be parsed, why a target did not close
// cleanly. The log's own lines stay as they are; the command line prints
// these on standard error.
class TReasonSink {
public:
    virtual ~TReasonSink() = default;
    virtual void Reason(const std::string& text) = 0;
};

// Ends the program with an exit code. A replacement that returns (tests, the
// command line) makes the run stop at once instead.
class TProgramExit {
public:
    virtual ~TProgramExit() = default;
    virtual void ExitProgram(int code) = 0;
};

}  // namespace gta3
