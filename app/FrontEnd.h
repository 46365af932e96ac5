// The window's own services besides the Patcher's log, dialog and exit: the
// standard error box for an error that leaves a click handler, and the end of
// the program through the Qt event loop.
#pragma once

#include <string>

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

}  // namespace gta3
