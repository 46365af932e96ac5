// Form1 on Win32: the same form as the Qt window, a fixed-size tool window
// holding the log (Memo1, a read-only multi-line edit) and two buttons. The
// click handlers, the run's input lock and the error path are the shared
// TFormController's; this layer builds the controls and holds the log.
//
// Layout, in pixels at 96 dpi (scaled by the dpi of the monitor the window is on):
//   Form1    client area 350 x 210, at 527, 337 on the screen
//   Button1  at   2,  3; 166 x  25  "Seled mod and start patching"  tab order 1
//   Button2  at 183,  3; 166 x  25  "Exit"                          tab order 2
//   Memo1    at   0, 32; 349 x 177  read-only log                   tab order 0
//
// The menu bar, above the client area (outside it, as Windows counts it):
//   Mod    Open and apply... | Preview... | the last five mods | Exit
//   Game   Choose game folder... | Undo the last run | Undo a run > |
//          Mods applied here... | Open game folder
//   Help   How to use | About
// A mod file dropped on the window is applied as if chosen with Button1.
//
// Memo1's context menu, in place of the edit control's own:
//   Copy                grayed without a selection
//   Select All
//   ----------
//   Undo the last run   grayed during a run
//   Undo a run        > the still-applied runs, newest first ("3 - Roads.GTA3_Mod
//                       - 2026-12-14 20:31"); grayed during a run
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "FormController.h"
#include "FormServices.h"
#include "Win32AppliedRuns.h"
#include "Win32FrontEnd.h"
#include "Win32OpenDialog.h"

namespace gta3 {

class TForm1 final : public TLogSink, private TFormView {
public:
    static constexpr const char* kClassName = "TForm1";
    static constexpr const char* kCaption = "TAMBRIL GTA3 IMG/TXD Patcher 0.1b";
    static constexpr const char* kButton1Caption = "Seled mod and start patching";
    static constexpr const char* kButton2Caption = "Exit";

    // Creates the window and its controls; the window is not shown yet.
    explicit TForm1(HINSTANCE instance);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const { return form_; }
    void Show(int showCommand);
    // The window's keyboard handling (Tab between the controls) for a
    // message of the loop; true when it took the message.
    bool TakesDialogMessage(MSG& message) { return ::IsDialogMessageA(form_, &message) != 0; }

    // The log. Lines are single-byte text in the ANSI code page, joined by
    // CR LF in Memo1; bytes that would break a line there (NUL, CR, LF) show
    // as blanks, and LogLines() gives them back as written.
    void AddLogLine(const std::string& line) override;
    void AppendToLastLogLine(const std::string& suffix) override;
    void ClearLog() override;
    const std::vector<std::string>& LogLines() const { return lines_; }

    // Applies `modFile` once the message loop runs (the command line).
    void OpenMod(const std::string& modFile);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Shows Memo1's context menu at `screen` (the message's point; -1, -1
    // from the keyboard) and carries out the entry picked.
    void ShowMemo1Menu(LPARAM screen);
    void AppendUndoARunMenu(HMENU menu, const std::vector<TUndoChoice>& choices);
    // Carries out the entry of Memo1's menu with `id` (0: none picked);
    // `choices`: the runs "Undo a run" listed.
    void Memo1MenuCommand(int id, const std::vector<TUndoChoice>& choices);

    void BuildControls();
    HMENU BuildMenuBar();
    void FillModMenu();
    void FillGameMenu();
    // Carries out the menu bar's entry `id`, posted from WM_COMMAND.
    void MenuCommand(int id);
    void ShowHowToUse();
    void ShowAbout();
    HWND AddControl(const char* className, const char* text, DWORD style, DWORD exStyle, int id, int left, int top,
                    int width, int height);
    int Px(int value) const;
    static HFONT MakeFont(int dpi);
    // Scales the font and the controls to `dpi` and puts the window at
    // `suggested` (WM_DPICHANGED).
    void ChangeDpi(int dpi, const RECT& suggested);

    // TFormView
    void BeginRun() override;
    void EndRun() override;
    void ShowLog(bool paint) override;
    void CloseWindow() override;

    // Handles the messages waiting, dropping input.
    void HandleWaitingMessages();

    HINSTANCE instance_;
    int dpi_ = 96;
    HFONT font_ = nullptr;
    HWND form_ = nullptr;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND Memo1 = nullptr;
    WNDPROC memoDefault_ = nullptr;

    TOpenDialog OD;
    TMessageBoxError errorBox_;
    TMessageBoxUndoBoxes undoBoxes_;
    TMessageLoopExit exit_;
    TBrowseFolderChooser folderChooser_;
    TRegistrySettings settings_;
    TShellDesktop desktop_;
    TFormController controller_;
    std::unique_ptr<TAppliedRunsWindow> appliedRuns_;

    HMENU modMenu_ = nullptr;
    HMENU gameMenu_ = nullptr;
    std::vector<std::string> recentMods_;     // as the Mod menu lists them
    std::vector<TUndoChoice> menuChoices_;    // as the Game menu's "Undo a run" lists them
    std::vector<std::string> modsToOpen_;     // the command line's and the drops', in turn

    std::vector<std::string> lines_;
    std::string unshown_;  // Memo1's text still to come, as shown
};

}  // namespace gta3
