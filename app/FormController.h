// What both windows (Qt's and Win32's) share of Form1, free of any toolkit:
// the click handlers, the patch run of Button1 (the dialog, then Apply on the
// chosen mod in its game folder), the run's input lock, when the log is
// painted during a run, and the error path; and what the menu bar reaches:
// mods applied from anywhere (the remembered game folder), the preview
// sheet, the list of the runs applied to the game folder with taking back
// and forgetting. Each toolkit layer builds the controls and menus, holds the
// log's text and provides the services below.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FormServices.h"

namespace gta3 {

// An entry of the "Undo a run" submenu: a still-applied run of the folder.
struct TUndoChoice {
    int Number = 0;
    std::string Caption;  // "3 - XboxRoads.GTA3_Mod - 2026-12-14 20:31"
};

// A run of the game folder's journal as "Mods applied here" lists it.
enum class TRunState { Applied, Interrupted, PartlyUndone, TakenBack, Stale, Damaged, WroteNothing };

struct TAppliedRunRow {
    int Number = 0;
    std::string Mod;   // the mod's file name; empty for a damaged journal
    std::string When;  // "2026-12-14 20:31"; empty for a damaged journal
    int Textures = 0;  // written (at most, for a run that was cut short)
    TRunState State = TRunState::Applied;
    // The state in words ("applied", "partly undone", "taken back", "stale:
    // models\gta3.img is missing", "damaged: <why>"), and for a damaged or
    // stale run the command that deals with it.
    std::string StateText;
    std::string Command;
};

// Every run of a game folder, newest first; or why the journal cannot be read.
struct TAppliedRuns {
    std::string Folder;
    std::string Problem;
    std::vector<TAppliedRunRow> Rows;
};

// The services of the desk around the form; a null pointer means there is
// none: nothing is remembered, no folder is asked for, nothing opened.
struct TDeskServices {
    TFolderChooser* folderChooser = nullptr;
    TFormSettings* settings = nullptr;
    TDesktop* desktop = nullptr;
};

// Shows the message of an error that left an event handler.
class TErrorBox {
public:
    virtual ~TErrorBox() = default;
    virtual void ShowError(const std::string& message) = 0;
};

// The boxes of "Undo the last run": a question before it, the result after.
class TUndoBoxes {
public:
    virtual ~TUndoBoxes() = default;
    virtual bool Confirm(const std::string& question) = 0;
    virtual void ShowResult(const std::string& text) = 0;
};

// The toolkit's side of the form.
class TFormView {
public:
    virtual ~TFormView() = default;
    // The run's input lock. From BeginRun to EndRun the window takes no input
    // (clicks, keys, closing); EndRun drops what arrived meanwhile, so a
    // click made during a run starts nothing later.
    virtual void BeginRun() = 0;
    virtual void EndRun() = 0;
    // Brings the shown log up to date with the lines added. With `paint`
    // (during a run, which holds the window's thread) the window is painted
    // now as well, its input still dropped.
    virtual void ShowLog(bool paint) = 0;
    // Button2: closes the window, which ends the program with exit code 0.
    virtual void CloseWindow() = 0;
};

class TFormController {
public:
    // `log` is the form's log (the view's), which the runs write.
    TFormController(TFormView& view, TLogSink& log, TFileChooser& chooser, TProgramExit& exit, TErrorBox& errorBox,
                    TUndoBoxes& undoBoxes, TDeskServices desk = {});
    ~TFormController();
    TFormController(const TFormController&) = delete;
    TFormController& operator=(const TFormController&) = delete;

    // One patch run under the input lock: the dialog asks for a mod (a
    // cancel ends the run), the log is cleared and the mod applied with its
    // folder as the base folder. A mod that cannot be opened logs "Error
    // opening mod-file", shows the file and the reason in the error box, and
    // ends the program with exit code 0. Errors that stop the run leave it;
    // the run's own failures that it reached its end with (the undo journal,
    // a flush) go to the error box, and a note about the game's texture
    // cache becomes the log's last line.
    void Button1Click();
    void Button2Click();

    // A patch run of `modFile` without the dialog (the command line, a drop,
    // a recent mod), otherwise as Button1Click.
    void ApplyModFile(const std::string& modFile);
    // ApplyModFile with the error path; nothing during a run.
    void OnApplyMod(const std::string& modFile);

    // The game folder for `modFile`: its own folder when that holds a game
    // file the mod names (or when its manifest cannot be read: the run then
    // says so), else the game folder chosen before, else the one the folder
    // dialog gives now, which is remembered. Nothing when that is cancelled.
    std::optional<std::string> GameFolderFor(const std::string& modFile);
    // The game folder runs and undo work in: the one of the last run, else
    // the remembered one, else the current folder.
    std::string GameFolder() const;
    // "Choose game folder...": the folder dialog; the folder is remembered.
    void ChooseGameFolder();
    // "Open game folder": the game folder in the file manager.
    void OpenGameFolder();

    // The mods applied last, newest first, at most kMaxRecentMods.
    static constexpr size_t kMaxRecentMods = 5;
    std::vector<std::string> RecentMods() const;
    // A recent mod's entry: asks first, then applies it again.
    void ApplyRecentMod(const std::string& modFile);

    // "Preview...": the dialog asks for a mod, whose sheet (compared with the
    // game folder the run would use) is made in a folder of the program's
    // own and opened in the browser. Nothing is written to the game.
    void Preview();
    // The same without the dialog; gives the sheet page's path, or empty
    // when there is none.
    std::string PreviewMod(const std::string& modFile);

    // "Mods applied here": the game folder's runs, read afresh.
    TAppliedRuns AppliedRuns() const;
    // "Forget": asks first, then drops run `number`'s journal as `forget
    // --run N` does, and says what was done or why not.
    void ForgetRun(int number);

    // A click as the toolkit delivers it: `handler` under the input lock
    // (nothing happens while a run is under way), an error that leaves it
    // shown in the error box; the window then waits for the user again.
    // Button1 goes through here, and so does every other entry that runs
    // against the game files (the log's context menu: undoing the last run).
    void RunClickHandler(const std::function<void()>& handler);
    // Button1's click: Button1Click with the error path.
    void OnButton1Clicked();

    // The log's context-menu entry: asks first, naming the run, its mod and
    // the folder, then takes back the newest run kept in the undo journal of
    // the folder of the mod chosen last (before any, the current folder)
    // under the input lock, and shows the result in plain words. Nothing
    // while a run is under way.
    static constexpr const char* kUndoCaption = "Undo the last run";
    void UndoLastRun();

    // The submenu "Undo a run": the still-applied runs of the folder
    // UndoLastRun works in, newest first, at most kMaxUndoChoices of them;
    // none during a run or when the journal cannot be read.
    static constexpr const char* kUndoARunCaption = "Undo a run";
    static constexpr const char* kNoRunCaption = "(no run to take back)";
    static constexpr size_t kMaxUndoChoices = 30;
    std::vector<TUndoChoice> UndoChoices() const;
    // An entry of it: asks first, naming the run, its mod and the folder,
    // then takes back run `number` alone under the input lock, later runs
    // keeping what they wrote, and shows the result in plain words. A run
    // no longer applied when asked is said so, and nothing changes. Nothing
    // while a run is under way.
    void UndoRun(int number);

    // The view calls this after each change of the log: outside a run the
    // log is shown at once; during one it is painted at most every 40 ms.
    void LogChanged();

    bool Running() const { return running_; }
    const TDeskServices& Desk() const { return desk_; }
    // The window may close except during a run.
    bool MayClose() const { return !running_; }

    // The game folder of the last run, or the one chosen since; empty before either.
    const std::string& RunFolder() const { return gameFolder_; }

private:
    class TRunLock;
    class TFormRun;
    class TPreviewFolder;
    std::vector<std::string> RunIn(const std::string& modFile, const std::string& gameFolder);
    void ShowRunErrors(const std::vector<std::string>& errors);
    void RememberMod(const std::string& modFile);
    void ModOpenFailed(const std::string& modFile, const std::string& reason);
    // `handler` under the input lock; nothing while a run is under way.
    void Locked(const std::function<void()>& handler);
    // `handler`, with an error that leaves it shown in the error box.
    void ShowingErrors(const std::function<void()>& handler);
    // The folder undo works in: GameFolder().
    std::string UndoFolder() const { return GameFolder(); }

    TFormView& view_;
    TLogSink& log_;
    TFileChooser& chooser_;
    TProgramExit& exit_;
    TErrorBox& errorBox_;
    TUndoBoxes& undoBoxes_;
    TDeskServices desk_;
    std::unique_ptr<TPreviewFolder> previews_;
    std::string gameFolder_;
    bool running_ = false;
    std::chrono::steady_clock::time_point lastPaint_;
};

}  // namespace gta3
