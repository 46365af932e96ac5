// The Win32 window's services besides the log: the error box for an error
// that leaves a click handler, the boxes of the log's undo entry, the end
// of the program through the message loop, the game-folder dialog, what is
// remembered in the registry and the shell's programs.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "FormController.h"
#include "FormServices.h"

namespace gta3 {

// MessageBoxA over the window, with an error icon; the message is shown as
// the bytes it holds, in the ANSI code page.
class TMessageBoxError final : public TErrorBox {
public:
    explicit TMessageBoxError(HWND owner) : owner_(owner) {}
    void ShowError(const std::string& message) override;
    void SetOwner(HWND owner) { owner_ = owner; }

private:
    HWND owner_;
};

// The boxes of "Undo the last run", MessageBoxA over the window: a question
// answered Yes or No, then the result with an information icon.
class TMessageBoxUndoBoxes final : public TUndoBoxes {
public:
    explicit TMessageBoxUndoBoxes(HWND owner) : owner_(owner) {}
    bool Confirm(const std::string& question) override;
    void ShowResult(const std::string& text) override;
    void SetOwner(HWND owner) { owner_ = owner; }

private:
    HWND owner_;
};

// Flushes the C streams and posts the quit message with `code`. It returns,
// so the run stops at once; the message loop then ends with that code and
// the window goes with it.
class TMessageLoopExit final : public TProgramExit {
public:
    void ExitProgram(int code) override;
};

// SHBrowseForFolderA over the window.
class TBrowseFolderChooser final : public TFolderChooser {
public:
    explicit TBrowseFolderChooser(HWND owner) : owner_(owner) {}
    std::optional<std::string> ChooseGameFolder() override;
    void SetOwner(HWND owner) { owner_ = owner; }

private:
    HWND owner_;
};

// The program's own registry key (kKey under HKEY_CURRENT_USER): GameFolder
// (REG_SZ) and RecentMod1 to RecentMod5 (REG_SZ, newest first).
class TRegistrySettings final : public TFormSettings {
public:
    static constexpr const char* kKey = "Software\\gta3patch\\gta3patch-gui";
    std::string GameFolder() const override;
    void SetGameFolder(const std::string& folder) override;
    std::vector<std::string> RecentMods() const override;
    void SetRecentMods(const std::vector<std::string>& mods) override;
};

// ShellExecuteA "open": the browser for a page, Explorer for a folder.
class TShellDesktop final : public TDesktop {
public:
    bool OpenPath(const std::string& path) override;
};

}  // namespace gta3
