// Replacements for the window's services, and event-loop helpers, for the
// window's tests.
#pragma once

#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Form1.h"

namespace gta3::test {

// Gives the queued answers in turn (nothing = cancelled once the queue is
// empty) and, like the real dialog, makes a chosen file's folder the current
// folder. `onChoose`, if set, runs first on each call, inside the run.
class FakeChooser final : public TFileChooser {
public:
    std::optional<std::string> ChooseModFile() override;

    std::deque<std::optional<std::string>> answers;
    std::function<void()> onChoose;
    int calls = 0;
};

class FakeExit final : public TProgramExit {
public:
    void ExitProgram(int code) override { codes.push_back(code); }
    std::vector<int> codes;
};

class FakeErrorBox final : public TErrorBox {
public:
    void ShowError(const std::string& message) override {
        messages.push_back(message);
        if (onShow) onShow();
    }
    std::vector<std::string> messages;
    std::function<void()> onShow;  // runs as each box is shown
};

// A form with all three services replaced.
struct FakeServices {
    FakeChooser chooser;
    FakeExit exit;
    FakeErrorBox errorBox;
    TFormServices Services() { return {&chooser, &exit, &errorBox}; }
};

// Restores the process's current folder, which a chosen file changes.
class CurrentFolderGuard {
public:
    CurrentFolderGuard();
    ~CurrentFolderGuard();
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    std::filesystem::path saved_;
};

// Runs QApplication::exec() after queueing `start`; gives its result, or -1
// when the loop had not ended after `timeoutMs`.
int RunEventLoop(const std::function<void()>& start, int timeoutMs = 5000);

// Processes events until `done` holds or `timeoutMs` passed; gives `done()`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// A length on the form (pixels at 96 dpi) in this screen's pixels.
int FormPixels(const QWidget& widget, int value);

}  // namespace gta3::test
