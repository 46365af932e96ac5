#include "FormController.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "Exception.h"
#include "Journal.h"
#include "Apply.h"
#include "Undo.h"
#include "UndoTexts.h"

namespace gta3 {

namespace {

// While a run lasts the window is painted at most this often; between two
// paints lines are only added to the log.
constexpr std::chrono::milliseconds kPaintInterval{40};

// The newest run not yet taken back in `folder` (absolute), or the newest
// damaged journal when that comes first: undo stops there.
std::optional<TJournalRun> RunToUndo(const std::string& folder) {
    std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), folder);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        if (run->Damaged() || (run->Started && !run->Undone)) return std::move(*run);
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
    std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), folder);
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

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

}  // namespace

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
                                 TErrorBox& errorBox, TUndoBoxes& undoBoxes)
    : view_(view), log_(log), chooser_(chooser), exit_(exit), errorBox_(errorBox), undoBoxes_(undoBoxes) {}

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
        log_.ClearLog();
        // The dialog made the mod's folder the current one; the run is
        // given it by name.
        std::error_code error;
        const std::filesystem::path mod = std::filesystem::absolute(*chosen, error);
        modFolder_ = (error ? std::filesystem::path(*chosen) : mod).parent_path().string();
        TApplyRequest request;
        request.ModPath = *chosen;
        request.BaseFolder = modFolder_;
        TFormRun observer(*this);
        TRunSummary run;
        try {
            run = Apply(request, observer);
        } catch (const EModOpenError& failure) {
            ModOpenFailed(*chosen, failure.what());
            return;
        }
        if (!run.CacheNote.empty()) log_.AddLogLine(run.CacheNote);
        errors = run.Errors;
    });
    if (errors.empty()) return;
    std::string message;
    for (const std::string& error : errors) message += (message.empty() ? "" : "\n") + error;
    errorBox_.ShowError(message);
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

std::string TFormController::UndoFolder() const { return modFolder_.empty() ? CurrentFolder() : modFolder_; }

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
            TUndoOutcome outcome;
            TUndo(DiskFileSystem(), folder).UndoRun(*run, false, outcome);
            text = UndoAnswer(*run, outcome);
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
