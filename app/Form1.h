// Form1, the program's one window: a fixed-size tool window holding the log
// (Memo1) and two buttons under a menu bar. Button1 runs the Patcher's
// PatchRun, Button2 ends the program. The window is the Patcher's log. A mod
// file dropped on the window is applied as if chosen with Button1.
//
// Layout, in pixels at 96 dpi (scaled by the screen's dpi); the menu bar
// lies above the client area, which the controls are placed in:
//   Form1    client area 350 x 210, at 527, 337 on the screen
//   Button1  at   2,  3; 166 x  25  "Seled mod and start patching"  tab order 1
//   Button2  at 183,  3; 166 x  25  "Exit"                          tab order 2
//   Memo1    at   0, 32; 349 x 177  read-only log                   tab order 0
#pragma once

#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FormController.h"
#include "FrontEnd.h"
#include "OpenDialog.h"
#include "FormServices.h"

class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace gta3 {

// Replacements for the window's services; a null pointer keeps the real one
// (OD, the end through the event loop, QMessageBox). Tests replace them so
// nothing blocks.
struct TFormServices {
    TFileChooser* chooser = nullptr;
    TProgramExit* exit = nullptr;
    TErrorBox* errorBox = nullptr;
    TUndoBoxes* undoBoxes = nullptr;
    TFolderChooser* folderChooser = nullptr;
    TFormSettings* settings = nullptr;
    TDesktop* desktop = nullptr;
};

class TAppliedRunsWindow;

class TForm1 final : public QWidget, public TLogSink, private TFormView {
    Q_OBJECT

public:
    static constexpr const char* kCaption = "TAMBRIL GTA3 IMG/TXD Patcher 0.1b";
    static constexpr const char* kButton1Caption = "Seled mod and start patching";
    static constexpr const char* kButton2Caption = "Exit";
    static constexpr const char* kUndoCaption = TFormController::kUndoCaption;

    // Builds the controls; the window is not shown yet.
    explicit TForm1(TFormServices services = {});
    ~TForm1() override;

    // The menu bar and the client area under it, which holds the controls.
    QMenuBar* MenuBar;
    QWidget* ClientArea;
    QMenu* ModMenu;
    QMenu* GameMenu;
    QMenu* HelpMenu;

    // The controls keep the names they have on the form.
    QPushButton* Button1;
    QPushButton* Button2;
    QPlainTextEdit* Memo1;
    TOpenDialog OD;

    // One patch run. Errors leave it; the click on Button1 shows them.
    void Button1Click();
    void Button2Click();

    // The log. Each byte of a line is shown as its Latin-1 character (CR and
    // LF as their control pictures), so a line reads back exactly as it was
    // written.
    void AddLogLine(const std::string& line) override;
    void AppendToLastLogLine(const std::string& suffix) override;
    void ClearLog() override;
    std::vector<std::string> LogLines() const;

    // Memo1's context menu: the text box's own entries, then "Undo the last
    // run" and the submenu "Undo a run" (both disabled during a run). The
    // caller owns it.
    QMenu* BuildMemo1Menu();

    // Applies `modFile` once the event loop runs (the command line, a drop).
    void OpenMod(const std::string& modFile);

    // The menus' entries, built again each time a menu opens (the recent
    // mods and the runs that can be taken back change).
    void FillModMenu();
    void FillGameMenu();

    // "Mods applied here", made when first asked for; shown and read afresh.
    TAppliedRunsWindow& AppliedRuns();
    void ShowAppliedRuns();
    // "How to use": the README opened in the browser; "About": a box.
    void ShowHowToUse();
    void ShowAbout();
    // The README the program shows, looked for beside the program and where
    // packages install it; empty when none is found.
    static std::string ReadmePath();

    TFormController& Controller() { return controller_; }

    // True while Button1Click runs: the window then takes no input.
    bool Running() const { return controller_.Running(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // TFormView: the input lock by an application-wide event filter.
    void BeginRun() override;
    void EndRun() override;
    void ShowLog(bool paint) override;
    void CloseWindow() override;

    void BuildControls();
    void BuildMenus();
    // Connects `action` to `handler`, queued: the handler may show boxes,
    // which must not run inside the menu's own event handling.
    void OnTriggered(QAction* action, std::function<void()> handler);
    void AddUndoARunMenu(QMenu& menu);
    void FlushPendingLines();
    void ShowNewestLine();
    bool IsInputForThisWindow(QObject* watched, const QEvent* event) const;

    TEventLoopExit ownExit_;
    TStandardErrorBox ownErrorBox_;
    TStandardUndoBoxes ownUndoBoxes_;
    TGameFolderDialog ownFolderChooser_;
    TStoredSettings ownSettings_;
    TSystemDesktop ownDesktop_;
    TFileChooser& chooser_;
    TProgramExit& exit_;
    TErrorBox& errorBox_;
    TUndoBoxes& undoBoxes_;
    TFormController controller_;
    TAppliedRunsWindow* appliedRuns_ = nullptr;
    // Where "How to use" puts the README when it is installed gzipped.
    std::unique_ptr<QTemporaryDir> readmeFolder_;

    // The log is Memo1's document followed by the lines added since the last
    // refresh. QPlainTextEdit always holds one block, so an empty document
    // and one empty line look alike there; the count tells them apart.
    size_t documentLines_ = 0;
    std::vector<QString> pending_;
};

}  // namespace gta3
