// The Win32 window's services besides the log: the error box for an error
// that leaves a click handler, the boxes of the log's undo entry, and the end
// of the program through the message loop.
#pragma once

#include <windows.h>

#include <string>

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

}  // namespace gta3
