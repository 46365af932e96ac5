// What the form gives its controller besides the view: the log it shows, the
// open-file dialog, the end of the program, and the desk around the form:
// the game-folder dialog, what the program remembers between starts, and the
// desktop's own browser and file manager.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

// The game-folder dialog: gives the chosen folder's path, or nothing if
// cancelled.
class TFolderChooser {
public:
    virtual ~TFolderChooser() = default;
    virtual std::optional<std::string> ChooseGameFolder() = 0;
};

// What the window remembers from one start to the next (QSettings, or the
// registry under the program's own key): the game folder the player chose,
// and the mods applied last, newest first.
class TFormSettings {
public:
    virtual ~TFormSettings() = default;
    virtual std::string GameFolder() const = 0;  // empty: none chosen yet
    virtual void SetGameFolder(const std::string& folder) = 0;
    virtual std::vector<std::string> RecentMods() const = 0;
    virtual void SetRecentMods(const std::vector<std::string>& mods) = 0;
};

// The desktop: opens a file (a page in the browser) or a folder (in the file
// manager) with the program the desktop has for it. False when it could not.
class TDesktop {
public:
    virtual ~TDesktop() = default;
    virtual bool OpenPath(const std::string& path) = 0;
};

}  // namespace gta3
