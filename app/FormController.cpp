#include "FormController.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include <random>
#include <stdexcept>

#include "Apply.h"
#include "Exception.h"
#include "GameFileSearch.h"
#include "History.h"
#include "Journal.h"
#include "LocalTime.h"
#include "Manifest.h"
#include "ModArchive.h"
#include "TypedTables.h"
#include "Paths.h"
#include "RecordOutcomes.h"
#include "RunDetails.h"
#include "SheetBuilder.h"
#include "Undo.h"
#include "UndoTexts.h"

namespace gta3 {

namespace {

// While a run lasts the window is painted at most this often; between two
// paints lines are only added to the log.
constexpr std::chrono::milliseconds kPaintInterval{40};

// The journals of `folder` (absolute), oldest first, each read without its
// old bytes: enough to ask about a run; undo reads the one it takes back
// whole itself.
std::vector<TJournalRun> ListedRuns(const std::string& folder) {
    TFileSystem& fs = DiskFileSystem();
    const std::string journals = JournalFolder(folder);
    std::vector<TJournalRun> runs;
    for (const std::string& name : JournalNames(fs, folder))
        runs.push_back(ReadJournalOrDamage(fs, journals, name, TJournalCheck::SkipOldBytes));
    return runs;
}

// The newest run not yet taken back in `folder` (absolute), or the newest
// damaged journal when that comes first: undo stops there.
std::optional<TJournalRun> RunToUndo(const std::string& folder) {
    TFileSystem& fs = DiskFileSystem();
    const std::string journals = JournalFolder(folder);
    const std::vector<std::string> names = JournalNames(fs, folder);
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        TJournalRun run = ReadJournalOrDamage(fs, journals, *name, TJournalCheck::SkipOldBytes);
        if (run.Damaged() || (run.Started && !run.Undone)) return run;
    }
    return std::nullopt;
}

// Run `number` of a folder's journal as undo would take it back alone.
struct TAskedRun {
    TJournalRun Run;
    std::optional<TJournalRun> DamagedLater;  // the oldest damaged journal after it: undo stops there
    bool LaterApplied = false;                // a later run is still applied and keeps its bytes
};

// Run `number` in `folder` (absolute), or none when its journal is not there.
std::optional<TAskedRun> RunNumbered(const std::string& folder, int number) {
    std::vector<TJournalRun> runs = ListedRuns(folder);
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const TJournalRun& r) { return r.Number == number; });
    if (run == runs.end()) return std::nullopt;
    TAskedRun asked;
    for (auto later = run + 1; later != runs.end(); ++later) {
        if (later->Damaged() && !asked.DamagedLater) asked.DamagedLater = *later;
        if (later->Applied()) asked.LaterApplied = true;
    }
    asked.Run = std::move(*run);
    return asked;
}

// The answer when the journal changed between the question and the undo.
std::string ChangedWhileAsked(const std::string& folder, const char* caption) {
    return "The undo journal in " + folder +
           " changed while the question was open (another program took a run back or made one); nothing was "
           "changed. Choose \"" + caption + "\" again.";
}

// The game-file names of the mod's manifest, each once; none when the
// manifest cannot be read (the run itself then says so).
std::vector<std::string> GameFileNames(const std::string& modFile) {
    std::vector<std::string> names;
    try {
        TPatchTables tables;
        TModArchive archive;
        TRecordTable& manifest = tables.ManifestTable;
        LoadManifest(archive, modFile, manifest);
        for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) {
            std::string name = tables.ManifestRows.Current().IMGName;
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    } catch (const std::exception&) {
        names.clear();
    }
    return names;
}

// True when `folder` holds a game file one of `names` finds, as the run
// looks them up.
bool HoldsGameFile(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        try {
            if (FileExists(JoinPath(folder, LocateGameFile(folder, name)))) return true;
        } catch (const std::exception&) {
            // a name leading outside the game finds nothing
        }
    }
    return false;
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string FolderOf(const std::string& file) {
    std::string folder = std::filesystem::path(Absolute(file)).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// A run of the journal as a row of "Mods applied here".
TAppliedRunRow AppliedRunRow(const TJournalRun& run, const std::string& folder) {
    TAppliedRunRow row;
    row.Number = run.Number;
    const std::string number = std::to_string(run.Number);
    const std::string gameDir = " --game-dir " + CommandLineWord(folder);
    if (run.Damaged()) {
        row.State = TRunState::Damaged;
        row.StateText = "damaged: " + run.Damage;
        row.Command = "gta3patch forget --run " + number + gameDir;
        return row;
    }
    row.Mod = HostFileName(run.ModFile);
    if (!run.Started) {
        row.State = TRunState::WroteNothing;
        row.StateText = "wrote nothing (stopped at its start)";
        return row;
    }
    row.When = LocalMinuteText(run.StartTime);
    row.Textures = run.Ended ? run.TexturesWritten : static_cast<int>(run.Ranges.size());
    if (run.Undone) {
        row.State = TRunState::TakenBack;
        row.StateText = "taken back";
        return row;
    }
    if (const std::string stale = StaleReason(run, folder); !stale.empty()) {
        row.State = TRunState::Stale;
        row.StateText = "stale: " + stale;
        row.Command = "gta3patch forget --run " + number + gameDir;
        return row;
    }
    if (run.UndoBegun) {
        row.State = TRunState::PartlyUndone;
        row.StateText = "partly undone";
    } else if (!run.Ended) {
        row.State = TRunState::Interrupted;
        row.StateText = "applied (the run was cut short)";
    } else {
        row.StateText = "applied";
    }
    return row;
}

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

}  // namespace

// The program's own temporary folder for preview sheets, one subfolder per
// preview (a page still open in the browser keeps its pictures); removed with
// everything in it when the window goes.
class TFormController::TPreviewFolder {
public:
    TPreviewFolder() {
        std::random_device random;
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        for (int attempt = 0;; ++attempt) {
            const std::filesystem::path candidate = temp / ("gta3patch-preview-" + std::to_string(random()));
            // create_directory is false for a name that is taken: another try.
            if (std::filesystem::create_directory(candidate)) {
                root_ = candidate;
                return;
            }
            if (attempt == 100) throw std::runtime_error("No folder for the preview can be made in " + temp.string());
        }
    }
    ~TPreviewFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TPreviewFolder(const TPreviewFolder&) = delete;
    TPreviewFolder& operator=(const TPreviewFolder&) = delete;

    std::filesystem::path Next() { return root_ / std::to_string(++count_); }
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
    int count_ = 0;
};

// A run's observer in the window: the log lines go to the form's log, which
// is painted as they come; a reason behind a terse line is kept only for
// the mod that cannot be opened, and each record's outcome shows in the log
// alone.
class TFormController::TFormRun final : public TRunObserver {
public:
    explicit TFormRun(TFormController& form) : form_(form) {}
    void AddLogLine(const std::string& line) override { form_.log_.AddLogLine(line); }
    void AppendToLastLogLine(const std::string& suffix) override { form_.log_.AppendToLastLogLine(suffix); }

private:
    TFormController& form_;
};

// The run's time: the view drops input, and the flag keeps a second run (or
// a close) from starting inside the first.
class TFormController::TRunLock {
public:
    explicit TRunLock(TFormController& form) : form_(form) {
        form_.running_ = true;
        form_.lastPaint_ = std::chrono::steady_clock::now();
        form_.view_.BeginRun();
    }
    ~TRunLock() {
        form_.view_.EndRun();
        form_.running_ = false;
    }
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

private:
    TFormController& form_;
};

TFormController::TFormController(TFormView& view, TLogSink& log, TFileChooser& chooser, TProgramExit& exit,
                                 TErrorBox& errorBox, TUndoBoxes& undoBoxes, TDeskServices desk)
    : view_(view), log_(log), chooser_(chooser), exit_(exit), errorBox_(errorBox), undoBoxes_(undoBoxes),
      desk_(desk) {}

TFormController::~TFormController() = default;

void TFormController::Locked(const std::function<void()>& handler) {
    if (running_) return;
    TRunLock lock(*this);
    handler();
}

void TFormController::ShowingErrors(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::bad_alloc&) {
        errorBox_.ShowError("Out of memory");
    } catch (const std::exception& error) {
        errorBox_.ShowError(error.what());
    } catch (...) {
        errorBox_.ShowError("Unknown error");
    }
}

void TFormController::Button1Click() {
    std::vector<std::string> errors;
    Locked([&] {
        const std::optional<std::string> chosen = chooser_.ChooseModFile();
        if (!chosen) return;
        const std::optional<std::string> game = GameFolderFor(*chosen);
        if (game) errors = RunIn(*chosen, *game);
    });
    ShowRunErrors(errors);
}

void TFormController::ApplyModFile(const std::string& modFile) {
    std::vector<std::string> errors;
    Locked([&] {
        const std::optional<std::string> game = GameFolderFor(modFile);
        if (game) errors = RunIn(modFile, *game);
    });
    ShowRunErrors(errors);
}

void TFormController::OnApplyMod(const std::string& modFile) {
    ShowingErrors([&] { ApplyModFile(modFile); });
}

std::optional<std::string> TFormController::GameFolderFor(const std::string& modFile) {
    const std::string own = FolderOf(modFile);
    const std::vector<std::string> names = GameFileNames(modFile);
    if (names.empty() || HoldsGameFile(own, names)) return own;
    if (desk_.settings) {
        const std::string remembered = desk_.settings->GameFolder();
        if (IsFolder(remembered)) return Absolute(remembered);
    }
    if (!desk_.folderChooser) return own;
    const std::optional<std::string> chosen = desk_.folderChooser->ChooseGameFolder();
    if (!chosen) return std::nullopt;
    const std::string folder = Absolute(*chosen);
    if (desk_.settings) desk_.settings->SetGameFolder(folder);
    return folder;
}

std::string TFormController::GameFolder() const {
    if (!gameFolder_.empty()) return gameFolder_;
    if (desk_.settings) {
        const std::string remembered = desk_.settings->GameFolder();
        if (IsFolder(remembered)) return Absolute(remembered);
    }
    return CurrentFolder();
}

void TFormController::ChooseGameFolder() {
    if (running_ || !desk_.folderChooser) return;
    const std::optional<std::string> chosen = desk_.folderChooser->ChooseGameFolder();
    if (!chosen) return;
    const std::string folder = Absolute(*chosen);
    if (desk_.settings) desk_.settings->SetGameFolder(folder);
    // From now on undo and the list of runs work there, as a run would.
    gameFolder_ = folder;
}

void TFormController::OpenGameFolder() {
    const std::string folder = GameFolder();
    if (!desk_.desktop || !desk_.desktop->OpenPath(folder))
        errorBox_.ShowError("The file manager could not be started for " + folder);
}

// The patch run, under the input lock, once the mod and its game folder are
// known. When the game folder is not the mod's own, the log's first line
// names it. Gives the failures the run reached its end with.
std::vector<std::string> TFormController::RunIn(const std::string& modFile, const std::string& gameFolder) {
    log_.ClearLog();
    gameFolder_ = gameFolder;
    if (gameFolder != FolderOf(modFile)) log_.AddLogLine("Game folder: " + gameFolder);
    TApplyRequest request;
    request.ModPath = modFile;
    request.BaseFolder = gameFolder;
    TFormRun observer(*this);
    TRunSummary run;
    try {
        run = Apply(request, observer);
    } catch (const EModOpenError& failure) {
        ModOpenFailed(modFile, failure.what());
        return {};
    } catch (const EGameFolderBusy&) {
        // The window does not wait: its one thread would stand still.
        return {"Another gta3patch is working on the game folder " + gameFolder +
                "; nothing was changed. Apply the mod again once it has finished."};
    }
    RememberMod(modFile);
    if (!run.CacheNote.empty()) log_.AddLogLine(run.CacheNote);
    return run.Errors;
}

void TFormController::ShowRunErrors(const std::vector<std::string>& errors) {
    if (errors.empty()) return;
    std::string message;
    for (const std::string& error : errors) message += (message.empty() ? "" : "\n") + error;
    errorBox_.ShowError(message);
}

void TFormController::RememberMod(const std::string& modFile) {
    if (!desk_.settings) return;
    const std::string mod = Absolute(modFile);
    std::vector<std::string> mods = desk_.settings->RecentMods();
    mods.erase(std::remove(mods.begin(), mods.end(), mod), mods.end());
    mods.insert(mods.begin(), mod);
    if (mods.size() > kMaxRecentMods) mods.resize(kMaxRecentMods);
    desk_.settings->SetRecentMods(mods);
}

std::vector<std::string> TFormController::RecentMods() const {
    if (!desk_.settings) return {};
    std::vector<std::string> mods = desk_.settings->RecentMods();
    if (mods.size() > kMaxRecentMods) mods.resize(kMaxRecentMods);
    return mods;
}

void TFormController::ApplyRecentMod(const std::string& modFile) {
    if (running_) return;
    ShowingErrors([&] {
        std::optional<std::string> game;
        Locked([&] { game = GameFolderFor(modFile); });
        if (!game) return;
        if (!undoBoxes_.Confirm("Apply " + HostFileName(modFile) + " again to the game in " + *game + "?")) return;
        std::vector<std::string> errors;
        Locked([&] { errors = RunIn(modFile, *game); });
        ShowRunErrors(errors);
    });
}

void TFormController::Preview() {
    if (running_) return;
    ShowingErrors([&] {
        std::optional<std::string> chosen;
        Locked([&] { chosen = chooser_.ChooseModFile(); });
        if (chosen) PreviewMod(*chosen);
    });
}

// The sheet `gta3patch show MOD --game-dir GAME` makes, the runs still
// applied that it would write over named under its title.
std::string TFormController::PreviewMod(const std::string& modFile) {
    if (running_) return {};
    std::optional<std::string> game;
    Locked([&] { game = GameFolderFor(modFile); });
    std::string page;
    Locked([&] {
        if (!previews_) previews_ = std::make_unique<TPreviewFolder>();
        const std::filesystem::path out = previews_->Next();
        std::filesystem::create_directories(out);
        TModSheetOptions options;
        std::vector<std::string> conflicts;
        if (game) {
            options.WithGame = true;
            options.GameFolder = *game;
            TPredictedRun predicted = PredictRecordOutcomes(Absolute(modFile), *game);
            options.Outcomes = std::move(predicted.Outcomes);
            options.Overwrites = std::move(predicted.Overwrites);
            conflicts = std::move(predicted.ConflictLines);
        }
        TSheet sheet = BuildModSheet(Absolute(modFile), out, options);
        for (const std::string& line : conflicts) sheet.Summary += "; " + line;
        WriteSheetPage(sheet, out);
        page = (out / "index.html").string();
    });
    if (page.empty()) return page;
    if (!desk_.desktop || !desk_.desktop->OpenPath(page))
        errorBox_.ShowError("The browser could not be started. The preview is in " + page);
    return page;
}

TAppliedRuns TFormController::AppliedRuns() const {
    TAppliedRuns runs;
    runs.Folder = GameFolder();
    try {
        TFileSystem& fs = DiskFileSystem();
        const std::string journals = JournalFolder(runs.Folder);
        const std::vector<std::string> names = JournalNames(fs, runs.Folder);
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            runs.Rows.push_back(
                AppliedRunRow(ReadJournalOrDamage(fs, journals, *name, TJournalCheck::SkipOldBytes), runs.Folder));
    } catch (const std::exception& error) {
        runs.Problem = "The undo journal in " + runs.Folder + " cannot be read: " + DescribeError(error);
        runs.Rows.clear();
    }
    return runs;
}

void TFormController::ForgetRun(int number) {
    if (running_) return;
    const std::string folder = GameFolder();
    if (!undoBoxes_.Confirm("Forget run " + std::to_string(number) + " in " + folder +
                            "? Its undo journal is dropped, so it can no longer be taken back. Only a damaged or "
                            "stale run is forgotten."))
        return;
    std::string text;
    Locked([&] {
        try {
            text = gta3::ForgetRun(DiskFileSystem(), folder, number).Line;
        } catch (const std::exception& error) {
            text = "Forgetting run " + std::to_string(number) + " failed: " + DescribeError(error);
        }
    });
    if (!text.empty()) undoBoxes_.ShowResult(text);
}

// The log's last line, "Error opening mod-file", stays behind the box that
// names the file and the reason; the box comes before the real exit because
// both toolkits end a modal box at once once the loop is told to quit.
void TFormController::ModOpenFailed(const std::string& modFile, const std::string& reason) {
    log_.AddLogLine("Error opening mod-file");
    view_.ShowLog(true);
    errorBox_.ShowError("Cannot open the mod file " + modFile + "\n\n" +
                        (reason.empty() ? std::string("(no reason given)") : reason) + "\n\nThe program ends now.");
    exit_.ExitProgram(0);
}

void TFormController::UndoLastRun() {
    if (running_) return;
    const std::string folder = UndoFolder();
    std::optional<TJournalRun> asked;
    try {
        asked = RunToUndo(folder);
    } catch (const std::exception& error) {
        undoBoxes_.ShowResult("The undo journal in " + folder + " cannot be read: " + DescribeError(error));
        return;
    }
    if (!asked) {
        undoBoxes_.ShowResult(NothingToUndoAnswer(folder));
        return;
    }
    if (asked->Damaged()) {
        undoBoxes_.ShowResult(DamagedJournalAnswer(*asked, folder));
        return;
    }
    if (!undoBoxes_.Confirm(UndoQuestion(*asked, folder))) return;
    std::string text;
    Locked([&] {
        try {
            // Read again: the journal may have changed while the box was open.
            const std::optional<TJournalRun> run = RunToUndo(folder);
            if (!run || run->Number != asked->Number || run->Damaged()) {
                text = ChangedWhileAsked(folder, kUndoCaption);
                return;
            }
            // The newest run, so no later one keeps bytes of it.
            text = UndoAnswer(*run, TUndo(DiskFileSystem(), folder).UndoRunNumbered(run->Number, false));
        } catch (const std::exception& error) {
            text = "Taking back run " + std::to_string(asked->Number) + " failed: " + DescribeError(error);
        }
    });
    if (!text.empty()) undoBoxes_.ShowResult(text);
}

// The journals are read without their old bytes: the menu is built each
// time it opens.
std::vector<TUndoChoice> TFormController::UndoChoices() const {
    std::vector<TUndoChoice> choices;
    if (running_) return choices;
    const std::string folder = UndoFolder();
    try {
        TFileSystem& fs = DiskFileSystem();
        const std::string journals = JournalFolder(folder);
        const std::vector<std::string> names = JournalNames(fs, folder);
        for (auto name = names.rbegin(); name != names.rend() && choices.size() < kMaxUndoChoices; ++name) {
            const TJournalRun run = ReadJournalOrDamage(fs, journals, *name, TJournalCheck::SkipOldBytes);
            if (run.Applied()) choices.push_back({run.Number, UndoChoiceCaption(run)});
        }
    } catch (const std::exception&) {
        // A journal folder that is no folder of its own: nothing to offer;
        // "Undo the last run" says why.
        choices.clear();
    }
    return choices;
}

void TFormController::UndoRun(int number) {
    if (running_) return;
    const std::string folder = UndoFolder();
    std::optional<TAskedRun> asked;
    try {
        asked = RunNumbered(folder, number);
    } catch (const std::exception& error) {
        undoBoxes_.ShowResult("The undo journal in " + folder + " cannot be read: " + DescribeError(error));
        return;
    }
    if (asked && asked->Run.Damaged()) {
        undoBoxes_.ShowResult(DamagedJournalAnswer(asked->Run, folder));
        return;
    }
    if (!asked || !asked->Run.Applied()) {
        undoBoxes_.ShowResult(NotAppliedAnswer(number, folder));
        return;
    }
    if (asked->DamagedLater) {
        undoBoxes_.ShowResult(DamagedJournalAnswer(*asked->DamagedLater, folder, number));
        return;
    }
    if (!undoBoxes_.Confirm(UndoQuestion(asked->Run, folder, asked->LaterApplied))) return;
    std::string text;
    Locked([&] {
        try {
            // Read again: the journal may have changed while the box was open.
            const std::optional<TAskedRun> run = RunNumbered(folder, number);
            if (!run || !run->Run.Applied() || run->DamagedLater || run->Run.StartTime != asked->Run.StartTime ||
                run->Run.ModFile != asked->Run.ModFile) {
                text = ChangedWhileAsked(folder, kUndoARunCaption);
                return;
            }
            text = UndoAnswer(run->Run, TUndo(DiskFileSystem(), folder).UndoRunNumbered(number, false),
                              run->LaterApplied);
        } catch (const std::exception& error) {
            text = "Taking back run " + std::to_string(number) + " failed: " + DescribeError(error);
        }
    });
    if (!text.empty()) undoBoxes_.ShowResult(text);
}

void TFormController::Button2Click() { view_.CloseWindow(); }

void TFormController::OnButton1Clicked() {
    ShowingErrors([this] { Button1Click(); });
}

void TFormController::RunClickHandler(const std::function<void()>& handler) {
    ShowingErrors([&] { Locked(handler); });
}

void TFormController::LogChanged() {
    if (!running_) {
        view_.ShowLog(false);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPaint_ < kPaintInterval) return;
    view_.ShowLog(true);
    lastPaint_ = std::chrono::steady_clock::now();
}

}  // namespace gta3
