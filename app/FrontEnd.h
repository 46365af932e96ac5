// The window's own services besides the Patcher's log, dialog and exit: the
// standard error box for an error that leaves a click handler, the end of
// the program through the Qt event loop, the game-folder dialog, what is
// remembered between starts (QSettings) and the desktop's programs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FormController.h"
#include "FormServices.h"

class QWidget;

namespace gta3 {

// QMessageBox::critical over `parent`, titled with the application's name.
// The message is single-byte text and is shown as Latin-1, like the log.
class TStandardErrorBox final : public TErrorBox {
public:
    explicit TStandardErrorBox(QWidget* parent) : parent_(parent) {}
    void ShowError(const std::string& message) override;

private:
    QWidget* parent_;
};

// QMessageBox::question and QMessageBox::information over `parent`.
class TStandardUndoBoxes final : public TUndoBoxes {
public:
    explicit TStandardUndoBoxes(QWidget* parent) : parent_(parent) {}
    bool Confirm(const std::string& question) override;
    void ShowResult(const std::string& text) override;

private:
    QWidget* parent_;
};

// Flushes the C streams and makes the event loop end with `code`. It returns,
// so the run stops at once; the loop then ends and the window goes with it.
class TEventLoopExit final : public TProgramExit {
public:
    void ExitProgram(int code) override;
};

// QFileDialog's folder dialog over `parent`.
class TGameFolderDialog final : public TFolderChooser {
public:
    explicit TGameFolderDialog(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseGameFolder() override;

private:
    QWidget* parent_;
};

// QSettings of the organisation and program "gta3patch": on Linux
// ~/.config/gta3patch/gta3patch-gui.conf. Paths are kept as the file
// system's bytes.
class TStoredSettings final : public TFormSettings {
public:
    std::string GameFolder() const override;
    void SetGameFolder(const std::string& folder) override;
    std::vector<std::string> RecentMods() const override;
    void SetRecentMods(const std::vector<std::string>& mods) override;
};

// QDesktopServices: the program the desktop opens the file or folder with.
class TSystemDesktop final : public TDesktop {
public:
    bool OpenPath(const std::string& path) override;
};

}  // namespace gta3
