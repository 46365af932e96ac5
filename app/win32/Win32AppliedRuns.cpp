/*
 * Lists the runs applied in the game folder in a window of its own, from which one can be taken
 * back or forgotten. Show creates the window when there is none and Refresh fills it from the
 * controller; the list box and rows_ are filled in the same order, so an index in one is valid in
 * the other. A click on either action button is posted back to the window, and its handler calls
 * the controller and then refreshes. Closing hides the window; window_ is null whenever it does
 * not exist.
 */
#include "Win32AppliedRuns.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace gta3 {

namespace {

// An action of a button, posted to the window: wParam the button's id.
constexpr UINT kActionMessage = WM_APP + 11;

// An interrupted or partly undone run may still have bytes to put back, so it can be taken back
// like an applied one.
bool MayTakeBack(TRunState state) {
    return state == TRunState::Applied || state == TRunState::Interrupted || state == TRunState::PartlyUndone;
}

// Shares no state with MayTakeBack, so at most one of the two buttons is enabled for a row.
bool MayForget(TRunState state) { return state == TRunState::Damaged || state == TRunState::Stale; }

// A row of the list: the columns apart by tabs.
std::string RowText(const TAppliedRunRow& row) {
    std::string state = row.StateText;
    if (!row.Command.empty()) state += "; `" + row.Command + "` deals with it";
    // Without a mod name the texture count is left blank rather than shown as a number; its tab
    // stays, so the state keeps its column.
    return std::to_string(row.Number) + "\t" + row.Mod + "\t" + row.When + "\t" +
           (row.Mod.empty() ? std::string() : std::to_string(row.Textures)) + "\t" + state;
}

}  // namespace

// Only stores its arguments; the window is made by the first Show.
TAppliedRunsWindow::TAppliedRunsWindow(HINSTANCE instance, HWND owner, HFONT font, TFormController& controller)
    : instance_(instance), owner_(owner), font_(font), controller_(controller) {}

TAppliedRunsWindow::~TAppliedRunsWindow() {
    // DestroyWindow sends WM_DESTROY before it returns, so OnMessage still runs on this object
    // here. If the owner was destroyed first, Windows has destroyed this window with it and
    // window_ is already null.
    if (window_ != nullptr) ::DestroyWindow(window_);
}

void TAppliedRunsWindow::Create() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TAppliedRunsWindow::WindowProc;
    windowClass.hInstance = instance_;
    windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    WNDCLASSEXA existing{};
    // A class name can be registered only once per module, so a window created later must find the
    // existing class instead of failing.
    if (!::GetClassInfoExA(instance_, kClassName, &existing) && !::RegisterClassExA(&windowClass))
        throw std::runtime_error("The window class cannot be registered");
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    // 560 by 260 is the client area the controls are laid out in. AdjustWindowRectEx moves left
    // and top below zero to make room for the frame, hence the differences taken below.
    RECT frame{0, 0, 560, 260};
    ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    // `this` reaches WindowProc through WM_NCCREATE, before this call returns.
    window_ = ::CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, kCaption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, owner_, nullptr, instance_, this);
    if (window_ == nullptr) throw std::runtime_error("The window cannot be created");
    const auto add = [&](const char* className, const char* text, DWORD style, DWORD exStyle, int id, int left,
                         int top, int width, int height) {
        // For a child window the menu argument carries the control's id, which WM_COMMAND later
        // brings back in the low word of wParam.
        const HWND control = ::CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, left, top,
                                               width, height, window_,
                                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
        ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return control;
    };
    // SS_NOPREFIX shows an '&' in a folder name as it is instead of underlining the next letter.
    folder_ = add("STATIC", "", SS_LEFT | SS_NOPREFIX, 0, kFolderId, 8, 6, 544, 28);
    // LBS_USETABSTOPS makes the list expand the tabs of RowText into columns, and LBS_NOTIFY makes
    // it report a changed selection, on which the buttons depend.
    list_ = add("LISTBOX", "", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT,
                WS_EX_CLIENTEDGE, kListId, 8, 36, 544, 180);
    // Tab stops in dialog units: number, mod, date and time, textures, state.
    const int stops[] = {20, 120, 190, 220};
    ::SendMessageA(list_, LB_SETTABSTOPS, 4, reinterpret_cast<LPARAM>(stops));
    ::SendMessageA(list_, LB_SETHORIZONTALEXTENT, 1600, 0);
    takeBack_ = add("BUTTON", "&Take back", WS_TABSTOP | BS_PUSHBUTTON, 0, kTakeBackId, 8, 226, 90, 25);
    forget_ = add("BUTTON", "&Forget", WS_TABSTOP | BS_PUSHBUTTON, 0, kForgetId, 106, 226, 90, 25);
    close_ = add("BUTTON", "&Close", WS_TABSTOP | BS_PUSHBUTTON, 0, kCloseId, 462, 226, 90, 25);
}

void TAppliedRunsWindow::Show() {
    if (window_ == nullptr) Create();
    Refresh();
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
    ::SetFocus(list_);
}

void TAppliedRunsWindow::Refresh() {
    if (window_ == nullptr) return;
    // Taken before rows_ is replaced, and as a run number rather than an index: if run 3 was
    // chosen at index 0 and run 4 now stands above it, the loop below finds run 3 at index 1.
    const int chosen = ChosenRun();
    const TAppliedRuns runs = controller_.AppliedRuns();
    rows_ = runs.Rows;
    const std::string heading = !runs.Problem.empty() ? runs.Problem
                                : runs.Rows.empty()   ? "No mod has been applied in " + runs.Folder + " by this program."
                                                      : "Runs in " + runs.Folder + ", newest first:";
    ::SetWindowTextA(folder_, heading.c_str());
    ::SendMessageA(list_, LB_RESETCONTENT, 0, 0);
    // The top row is chosen when the earlier run is gone or none was chosen; -1 leaves an empty
    // list without a selection.
    int select = rows_.empty() ? -1 : 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        ::SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RowText(rows_[i]).c_str()));
        if (rows_[i].Number == chosen) select = static_cast<int>(i);
    }
    ::SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons would otherwise keep the state of the
    // old row.
    UpdateButtons();
}

int TAppliedRunsWindow::ChosenRun() const {
    if (list_ == nullptr) return 0;
    const LRESULT index = ::SendMessageA(list_, LB_GETCURSEL, 0, 0);
    // 0 means "no run" to the callers. LB_ERR is what the list gives without a selection.
    if (index == LB_ERR || index < 0 || static_cast<size_t>(index) >= rows_.size()) return 0;
    return rows_[static_cast<size_t>(index)].Number;
}

void TAppliedRunsWindow::UpdateButtons() {
    const int chosen = ChosenRun();
    // Without a chosen run the search ends at rows_.end(), and both buttons are disabled.
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const TAppliedRunRow& r) { return r.Number == chosen; });
    ::EnableWindow(takeBack_, row != rows_.end() && MayTakeBack(row->State));
    ::EnableWindow(forget_, row != rows_.end() && MayForget(row->State));
}

LRESULT CALLBACK TAppliedRunsWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created =
            static_cast<TAppliedRunsWindow*>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
        // Set here already, because messages arrive while CreateWindowExA is still running and
        // OnMessage works with window_.
        created->window_ = window;
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<TAppliedRunsWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Windows sends some messages before WM_NCCREATE, when no object is attached, and some after
    // WM_DESTROY has cleared window_; both kinds get the default handling.
    if (self == nullptr || self->window_ != window) return ::DefWindowProcA(window, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT TAppliedRunsWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_SELCHANGE) {
            UpdateButtons();
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED) {
            const int id = LOWORD(wParam);
            if (id == kCloseId) {
                ::ShowWindow(window_, SW_HIDE);
                return 0;
            }
            // Posted rather than called, so the button has finished its click before the
            // controller runs and Refresh possibly disables that same button.
            if (id == kTakeBackId || id == kForgetId) {
                ::PostMessageA(window_, kActionMessage, static_cast<WPARAM>(id), 0);
                return 0;
            }
        }
        break;
    case kActionMessage: {
        // Read when the message is handled, not when the button was clicked; without a selection
        // nothing is done.
        const int number = ChosenRun();
        if (number == 0) return 0;
        if (static_cast<int>(wParam) == kTakeBackId)
            controller_.UndoRun(number);
        else
            controller_.ForgetRun(number);
        // Done whatever came of the action: the controller's fresh list shows it, and the
        // selection stays on the run if it is still there.
        Refresh();
        return 0;
    }
    case WM_CLOSE:
        // Kept for the next time: only hidden.
        ::ShowWindow(window_, SW_HIDE);
        return 0;
    case WM_DESTROY:
        // The child controls go with the window. From here Refresh does nothing, and the next Show
        // builds everything anew.
        window_ = nullptr;
        return 0;
    default:
        break;
    }
    return ::DefWindowProcA(window_, message, wParam, lParam);
}

}  // namespace gta3
