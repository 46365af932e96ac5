#include "FormController.h"

#include <filesystem>
#include <new>
#include <vector>

#include "Exception.h"
#include "Patcher.h"
#include "Undo.h"

namespace gta3 {

namespace {

// While a run lasts the window is painted at most this often; between two
// paints lines are only added to the log.
constexpr std::chrono::milliseconds kPaintInterval{40};

}  // namespace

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
      patcher_(std::make_unique<TPatcher>(log, chooser, exit)) {}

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
    if (!undoBoxes_.Confirm("Put back the textures the last run in this folder overwrote?")) return;
    std::string text;
    Locked([&] {
        try {
            // The folder of the last mod picked is the current one; named
            // absolutely, so that undo resolves nothing against it later.
            const TUndoOutcome outcome =
                TUndo(DiskFileSystem(), std::filesystem::current_path().string()).UndoRuns(false, false);
            for (const std::string& line : outcome.Lines) text += line + "\n";
            if (outcome.RangesChanged > 0)
                text += "Textures changed since the run were left alone; gta3patch undo --force writes them back too.\n";
            if (outcome.RunsDamaged > 0)
                text += "A damaged journal stopped undo; gta3patch undo --skip-damaged leaves it as it is and takes "
                        "back the older runs.\n";
        } catch (const std::exception& error) {
            text = "Undo failed: " + DescribeError(error);
        }
    });
    undoBoxes_.ShowResult(text);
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
