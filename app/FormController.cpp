#include "FormController.h"

#include <new>

#include "Patcher.h"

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
                                 TErrorBox& errorBox)
    : view_(view), errorBox_(errorBox), patcher_(std::make_unique<TPatcher>(log, chooser, exit)) {}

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
    Locked([this] { patcher_->PatchRun(); });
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
