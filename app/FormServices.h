// What the form gives its controller besides the view: the log it shows, the
// open-file dialog and the end of the program.
#pragma once

#include <optional>
#include <string>

namespace gta3 {

// The form's log: single-byte text lines.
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

// Ends the program with an exit code. A replacement that returns (tests)
// makes the click's handler return instead.
class TProgramExit {
public:
    virtual ~TProgramExit() = default;
    virtual void ExitProgram(int code) = 0;
};

}  // namespace gta3
