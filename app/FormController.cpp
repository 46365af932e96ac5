#include "FormController.h"

#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "Exception.h"
#include "Journal.h"
#include "Patcher.h"
#include "Undo.h"
#include "UndoTexts.h"

namespace gta3 {

namespace {

// While a run lasts the window is painted at most this often; between two
// paints lines are only added to the log.
constexpr std::chrono::milliseconds kPaintInterval{40};

// The Patcher's reason for this log line begins with the line itself.
constexpr const char* kModOpenLine = "Error opening mod-file";

// The newest run of the current folder's journal that undo would take back.
// The newest run not yet taken back in `folder` (absolute), or the newest
// damaged journal when that comes first: undo stops there.
std::optional<TJournalRun> RunToUndo(const std::string& folder) {
    std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), folder);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        if (run->Damaged() || (run->Started && !run->Undone)) return std::move(*run);
    return std::nullopt;
}

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(".") : folder.string();
}

}  // namespace

// Keeps the reason the Patcher gives for a mod that cannot be opened and, when
// the run then ends the program, shows it in the error box first: which file
// and why, as the command line prints it on standard error. The box comes
// before the real exit because both toolkits end a modal box at once once
// the loop is told to quit.
class TFormController::TModOpenFailure final : public TReasonSink, public TProgramExit {
public:
    TModOpenFailure(TFormView& view, TProgramExit& exit, TErrorBox& errorBox)
        : view_(view), exit_(exit), errorBox_(errorBox) {}
    void SetModFile(const TPatcher& patcher) { patcher_ = &patcher; }

    void Reason(const std::string& text) override {
        const std::string prefix = std::string(kModOpenLine) + ": ";
        if (text.compare(0, prefix.size(), prefix) == 0) reason_ = text.substr(prefix.size());
    }
    void ExitProgram(int code) override {
        const std::string file = patcher_ ? patcher_->RunState().ModFileName : std::string();
        view_.ShowLog(true);  // the log's last line, "Error opening mod-file", behind the box
        errorBox_.ShowError("Cannot open the mod file " + file + "\n\n" +
                            (reason_.empty() ? std::string("(no reason given)") : reason_) +
                            "\n\nThe program ends now.");
        reason_.clear();
        exit_.ExitProgram(code);
    }

private:
    TFormView& view_;
    TProgramExit& exit_;
    TErrorBox& errorBox_;
    const TPatcher* patcher_ = nullptr;
    std::string reason_;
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
    : view_(view), log_(log), errorBox_(errorBox), undoBoxes_(undoBoxes),
      modOpenFailure_(std::make_unique<TModOpenFailure>(view, exit, errorBox)),
      patcher_(std::make_unique<TPatcher>(log, chooser, *modOpenFailure_)) {
    modOpenFailure_->SetModFile(*patcher_);
    patcher_->SetReasonSink(modOpenFailure_.get());
}

TFormController::~TFormController() = default;

void TFormController::FormCreate() { patcher_->BuildTables(); }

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
        patcher_->PatchRun();
        const TPatcher::TRunSummary& run = patcher_->LastRun();
        if (!run.CacheNote.empty()) log_.AddLogLine(run.CacheNote);
        errors = run.Errors;
    });
    if (errors.empty()) return;
    std::string message;
    for (const std::string& error : errors) message += (message.empty() ? "" : "\n") + error;
    errorBox_.ShowError(message);
}

void TFormController::UndoLastRun() {
    if (running_) return;
    const std::string folder = CurrentFolder();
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
                text = "The undo journal in " + folder +
                       " changed while the question was open (another program took a run back or made "
                       "one); nothing was changed. Choose \"" + kUndoCaption + "\" again.";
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
