// "Mods applied here" on Win32: a small window owned by the form, listing the
// game folder's runs newest first in a list box (number, mod, date and time,
// textures written, state in words, tab-separated), with the buttons "Take
// back", "Forget" and "Close". The list is read afresh when the window opens
// and after each action; the actions are posted to the window and run from
// the message loop, not inside the button's own notification.
#pragma once

#include <windows.h>

#include <vector>

#include "FormController.h"

namespace gta3 {

class TAppliedRunsWindow {
public:
    static constexpr const char* kClassName = "TAppliedRuns";
    static constexpr const char* kCaption = "Mods applied here";
    static constexpr int kListId = 401;
    static constexpr int kTakeBackId = 402;
    static constexpr int kForgetId = 403;
    static constexpr int kCloseId = 404;
    static constexpr int kFolderId = 405;

    TAppliedRunsWindow(HINSTANCE instance, HWND owner, HFONT font, TFormController& controller);
    ~TAppliedRunsWindow();
    TAppliedRunsWindow(const TAppliedRunsWindow&) = delete;
    TAppliedRunsWindow& operator=(const TAppliedRunsWindow&) = delete;

    // Shows the window (made the first time), the runs read afresh.
    void Show();
    void Refresh();
    HWND Handle() const { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Create();
    int ChosenRun() const;
    void UpdateButtons();

    HINSTANCE instance_;
    HWND owner_;
    HFONT font_;
    TFormController& controller_;
    HWND window_ = nullptr;
    HWND folder_ = nullptr;
    HWND list_ = nullptr;
    HWND takeBack_ = nullptr;
    HWND forget_ = nullptr;
    HWND close_ = nullptr;
    std::vector<TAppliedRunRow> rows_;
};

}  // namespace gta3
