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

// The game-folder dialog: gives the queued answers in turn (nothing =
// cancelled once the queue is empty).
class FakeFolderChooser final : public TFolderChooser {
public:
    std::optional<std::string> ChooseGameFolder() override {
        ++calls;
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> answers;
    int calls = 0;
};

// What the window remembers, in memory.
class FakeSettings final : public TFormSettings {
public:
    std::string GameFolder() const override { return gameFolder; }
    void SetGameFolder(const std::string& folder) override { gameFolder = folder; }
    std::vector<std::string> RecentMods() const override { return recentMods; }
    void SetRecentMods(const std::vector<std::string>& mods) override { recentMods = mods; }
    std::string gameFolder;
    std::vector<std::string> recentMods;
};

// The desktop: notes what it was asked to open.
class FakeDesktop final : public TDesktop {
public:
    bool OpenPath(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    std::vector<std::string> opened;
};

// A form with all its services replaced (the undo boxes excepted).
struct FakeServices {
    FakeChooser chooser;
    FakeExit exit;
    FakeErrorBox errorBox;
    FakeFolderChooser folderChooser;
    FakeSettings settings;
    FakeDesktop desktop;
    TFormServices Services() {
        return {&chooser, &exit, &errorBox, nullptr, &folderChooser, &settings, &desktop};
    }
};

// The undo boxes: the question answered with `answer`, every text kept.
class FakeUndoBoxes final : public TUndoBoxes {
public:
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        if (onConfirm) onConfirm();
        return answer;
    }
    void ShowResult(const std::string& text) override { results.push_back(text); }

    bool answer = true;
    std::function<void()> onConfirm;  // runs while the question is open
    std::vector<std::string> questions, results;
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
