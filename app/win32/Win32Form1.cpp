#include "Win32Form1.h"

#include <shellapi.h>
#include <windowsx.h>

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Journal.h"
#include "Paths.h"
#include "Version.h"

namespace gta3 {

namespace {

// Sizes on the form are given for 96 dpi.
constexpr int kFormDpi = 96;
// The form's font: 8 point of the desktop's dialog face (11 pixels at 96 dpi).
constexpr int kFontPoints = 8;
constexpr const char* kFontFace = "MS Shell Dlg";

// Control ids; none is IDOK or IDCANCEL, so Enter and Esc start nothing.
constexpr int kButton1Id = 101;
constexpr int kButton2Id = 102;
constexpr int kMemo1Id = 103;

// Where a control sits on the form, in pixels at 96 dpi.
struct TPlace {
    int Left, Top, Width, Height;
};
constexpr TPlace kMemo1Place{0, 32, 349, 177};
constexpr TPlace kButton1Place{2, 3, 166, 25};
constexpr TPlace kButton2Place{183, 3, 166, 25};

// Memo1's context menu entries.
constexpr int kCopyId = 201;
constexpr int kSelectAllId = 202;
constexpr int kUndoLastRunId = 203;
// "Undo a run": its entry for the K-th run listed (from 0) has id kUndoRunId + K.
constexpr int kUndoRunId = 300;
static_assert(kUndoRunId + TFormController::kMaxUndoChoices < 0x8000);
// An undo picked from the menu, posted to the form: wParam the run's number,
// 0 for the last run. An undo shows boxes and pumps messages while it paints
// the log; run from the message that showed the menu, those loops would run
// inside the edit control's handler. Posted, it runs from the main loop once
// that handler has returned and the menu is gone.
constexpr UINT kUndoMessage = WM_APP + 1;

// The menu bar's entries. A picked entry is posted to the form as
// kMenuMessage (wParam the id) and carried out from the main loop, once the
// menu is gone: its work shows boxes and dialogs.
constexpr int kOpenAndApplyId = 500;
constexpr int kPreviewId = 501;
constexpr int kExitId = 502;
constexpr int kRecentModId = 510;  // + K for the K-th recent mod (from 0)
constexpr int kChooseGameFolderId = 520;
constexpr int kMenuUndoLastRunId = 521;
constexpr int kModsAppliedHereId = 522;
constexpr int kOpenGameFolderId = 523;
constexpr int kHowToUseId = 530;
constexpr int kAboutId = 531;
constexpr int kMenuUndoRunId = 600;  // + K for the K-th run of "Undo a run"
static_assert(kMenuUndoRunId + TFormController::kMaxUndoChoices < 0x8000);
constexpr UINT kMenuMessage = WM_APP + 2;
// A mod to apply (the command line's, a drop's), posted to the form.
constexpr UINT kOpenModMessage = WM_APP + 3;

// Removes every entry of `menu` (submenus are destroyed with theirs).
void ClearMenu(HMENU menu) {
    while (::GetMenuItemCount(menu) > 0) ::DeleteMenu(menu, 0, MF_BYPOSITION);
}

// "&" doubled, so that a name's "&" marks no key.
std::string MenuText(const std::string& text) {
    std::string shown;
    for (const char c : text) shown += c == '&' ? std::string("&&") : std::string(1, c);
    return shown;
}

struct TMenuRelease {
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using TPopupMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuRelease>;

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || message == WM_NCMOUSEHOVER ||
           message == WM_NCMOUSELEAVE || message == WM_MOUSEHOVER || message == WM_MOUSELEAVE;
}

// A line as Memo1 shows it: bytes that would end or cut a line there as blanks.
std::string Shown(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\0' || c == '\r' || c == '\n') c = ' ';
    return shown;
}

void RegisterFormClass(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // The program's own icon (resource 1), in the caption and the task bar.
    windowClass.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(1));
    if (windowClass.hIcon == nullptr)
        windowClass.hIcon = ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = TForm1::kClassName;
    WNDCLASSEXA existing{};
    if (::GetClassInfoExA(instance, TForm1::kClassName, &existing)) return;
    if (!::RegisterClassExA(&windowClass)) throw std::runtime_error("The window class cannot be registered");
}

}  // namespace

TForm1::TForm1(HINSTANCE instance)
    : instance_(instance), OD(nullptr), errorBox_(nullptr), undoBoxes_(nullptr), folderChooser_(nullptr),
      controller_(*this, *this, OD, exit_, errorBox_, undoBoxes_,
                  TDeskServices{&folderChooser_, &settings_, &desktop_}) {
    const HDC screen = ::GetDC(nullptr);
    dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (dpi_ <= 0) dpi_ = kFormDpi;

    RegisterFormClass(instance_, &TForm1::WindowProc);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    // The menu bar lies outside the 350 x 210 client area.
    const HMENU bar = BuildMenuBar();
    RECT frame{0, 0, Px(350), Px(210)};
    ::AdjustWindowRectEx(&frame, style, TRUE, exStyle);
    form_ = ::CreateWindowExA(exStyle, kClassName, kCaption, style, Px(527), Px(337), frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, bar, instance_, this);
    if (form_ == nullptr) {
        ::DestroyMenu(bar);
        throw std::runtime_error("The window cannot be created");
    }
    // A bar that wraps onto a second line would take from the client area.
    RECT client{};
    ::GetClientRect(form_, &client);
    if (client.bottom != Px(210))
        ::SetWindowPos(form_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + Px(210) - client.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::DragAcceptFiles(form_, TRUE);
    OD.SetOwner(form_);
    folderChooser_.SetOwner(form_);
    errorBox_.SetOwner(form_);
    undoBoxes_.SetOwner(form_);
    BuildControls();
}

TForm1::~TForm1() {
    appliedRuns_.reset();
    if (form_ != nullptr) ::DestroyWindow(form_);
    if (font_ != nullptr) ::DeleteObject(font_);
}

int TForm1::Px(int value) const { return ::MulDiv(value, dpi_, kFormDpi); }

HWND TForm1::AddControl(const char* className, const char* text, DWORD style, DWORD exStyle, int id, int left,
                        int top, int width, int height) {
    const HWND control = ::CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                           Px(left), Px(top), Px(width), Px(height), form_,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (control == nullptr) throw std::runtime_error("The window's controls cannot be created");
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

void TForm1::BuildControls() {
    font_ = MakeFont(dpi_);
    ::SendMessageA(form_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    // Created in tab order: Memo1, Button1, Button2.
    Memo1 = AddControl("EDIT", "", WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE,
                       kMemo1Id, kMemo1Place.Left, kMemo1Place.Top, kMemo1Place.Width, kMemo1Place.Height);
    Button1 = AddControl("BUTTON", kButton1Caption, BS_PUSHBUTTON, 0, kButton1Id, kButton1Place.Left,
                         kButton1Place.Top, kButton1Place.Width, kButton1Place.Height);
    Button2 = AddControl("BUTTON", kButton2Caption, BS_PUSHBUTTON, 0, kButton2Id, kButton2Place.Left,
                         kButton2Place.Top, kButton2Place.Width, kButton2Place.Height);
    // As long as memory allows, not the edit's default of 32 K characters.
    ::SendMessageA(Memo1, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowLongPtrA(Memo1, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    memoDefault_ =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(Memo1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MemoProc)));
}

HFONT TForm1::MakeFont(int dpi) {
    return ::CreateFontA(-::MulDiv(kFontPoints, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, kFontFace);
}

void TForm1::ChangeDpi(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    const HFONT old = font_;
    font_ = MakeFont(dpi_);
    ::SendMessageA(form_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    const std::pair<HWND, TPlace> controls[] = {
        {Memo1, kMemo1Place}, {Button1, kButton1Place}, {Button2, kButton2Place}};
    for (const auto& [control, place] : controls) {
        ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        ::MoveWindow(control, Px(place.Left), Px(place.Top), Px(place.Width), Px(place.Height), TRUE);
    }
    if (old != nullptr) ::DeleteObject(old);
    ::SetWindowPos(form_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Show(int showCommand) {
    ::ShowWindow(form_, showCommand);
    ::UpdateWindow(form_);
    ::SetFocus(Memo1);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<TForm1*>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
        created->form_ = window;
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (form == nullptr || form->form_ != window) return ::DefWindowProcA(window, message, wParam, lParam);
    return form->OnMessage(message, wParam, lParam);
}

// Memo1 lets Tab go on to the next control, as the form's tab order says,
// instead of keeping it, and shows the form's context menu.
LRESULT CALLBACK TForm1::MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_CONTEXTMENU) {
        form->ShowMemo1Menu(lParam);
        return 0;
    }
    const LRESULT result = ::CallWindowProcA(form->memoDefault_, window, message, wParam, lParam);
    if (message == WM_GETDLGCODE) return result & ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
    return result;
}

void TForm1::ShowMemo1Menu(LPARAM screen) {
    POINT at{GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
    if (at.x == -1 && at.y == -1) {
        // From the keyboard (Shift+F10, the menu key): at the log's corner.
        at = POINT{0, 0};
        ::ClientToScreen(Memo1, &at);
    }
    DWORD selStart = 0, selEnd = 0;
    ::SendMessageA(Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const TPopupMenu menu(::CreatePopupMenu());
    if (!menu) return;
    ::AppendMenuA(menu.get(), MF_STRING | (selStart == selEnd ? MF_GRAYED : 0), kCopyId, "&Copy");
    ::AppendMenuA(menu.get(), MF_STRING, kSelectAllId, "Select &All");
    ::AppendMenuA(menu.get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(menu.get(), MF_STRING | (controller_.Running() ? MF_GRAYED : 0), kUndoLastRunId,
                  TFormController::kUndoCaption);
    const std::vector<TUndoChoice> choices = controller_.UndoChoices();
    AppendUndoARunMenu(menu.get(), choices);
    // The entry picked comes back here (0 for none) rather than as a message.
    const int picked = static_cast<int>(::TrackPopupMenu(
        menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, form_, nullptr));
    Memo1MenuCommand(picked, choices);
}

// The still-applied runs, grayed (and empty) during a run. Once appended,
// the submenu is destroyed with `menu`.
void TForm1::AppendUndoARunMenu(HMENU menu, const std::vector<TUndoChoice>& choices) {
    HMENU runs = ::CreatePopupMenu();
    if (runs == nullptr) return;
    for (size_t k = 0; k < choices.size(); ++k) {
        // "&" doubled, or it would mark a shortcut key.
        std::string caption;
        for (const char c : choices[k].Caption) caption += c == '&' ? std::string("&&") : std::string(1, c);
        ::AppendMenuA(runs, MF_STRING, kUndoRunId + static_cast<UINT_PTR>(k), caption.c_str());
    }
    if (choices.empty() && !controller_.Running())
        ::AppendMenuA(runs, MF_STRING | MF_GRAYED, 0, TFormController::kNoRunCaption);
    if (!::AppendMenuA(menu, MF_POPUP | (controller_.Running() ? MF_GRAYED : 0), reinterpret_cast<UINT_PTR>(runs),
                       TFormController::kUndoARunCaption))
        ::DestroyMenu(runs);
}

void TForm1::Memo1MenuCommand(int id, const std::vector<TUndoChoice>& choices) {
    if (id >= kUndoRunId && id - kUndoRunId < static_cast<int>(choices.size())) {
        const int number = choices[static_cast<size_t>(id - kUndoRunId)].Number;
        ::PostMessageA(form_, kUndoMessage, static_cast<WPARAM>(number), 0);
        return;
    }
    switch (id) {
    case kCopyId: ::SendMessageA(Memo1, WM_COPY, 0, 0); break;
    case kSelectAllId: ::SendMessageA(Memo1, EM_SETSEL, 0, -1); break;
    case kUndoLastRunId: ::PostMessageA(form_, kUndoMessage, 0, 0); break;
    default: break;  // none picked
    }
}

HMENU TForm1::BuildMenuBar() {
    const HMENU bar = ::CreateMenu();
    modMenu_ = ::CreatePopupMenu();
    gameMenu_ = ::CreatePopupMenu();
    const HMENU help = ::CreatePopupMenu();
    if (bar == nullptr || modMenu_ == nullptr || gameMenu_ == nullptr || help == nullptr)
        throw std::runtime_error("The window's menu cannot be created");
    ::AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(modMenu_), "&Mod");
    ::AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(gameMenu_), "&Game");
    ::AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
    ::AppendMenuA(help, MF_STRING, kHowToUseId, "&How to use");
    ::AppendMenuA(help, MF_STRING, kAboutId, "&About");
    FillModMenu();
    FillGameMenu();
    return bar;
}

// Built again each time the menu opens (WM_INITMENUPOPUP).
void TForm1::FillModMenu() {
    ClearMenu(modMenu_);
    ::AppendMenuA(modMenu_, MF_STRING, kOpenAndApplyId, "&Open and apply...");
    ::AppendMenuA(modMenu_, MF_STRING, kPreviewId, "&Preview...");
    recentMods_ = controller_.RecentMods();
    if (!recentMods_.empty()) ::AppendMenuA(modMenu_, MF_SEPARATOR, 0, nullptr);
    for (size_t k = 0; k < recentMods_.size(); ++k) {
        // Appended piece by piece: GCC 12 warns (-Wrestrict) about the
        // inlined copies of "&" + number + ... at -O3.
        std::string caption = "&";
        caption += std::to_string(k + 1);
        caption += ' ';
        caption += MenuText(HostFileName(recentMods_[k]));
        ::AppendMenuA(modMenu_, MF_STRING, kRecentModId + static_cast<UINT_PTR>(k), caption.c_str());
    }
    ::AppendMenuA(modMenu_, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(modMenu_, MF_STRING, kExitId, "E&xit");
}

void TForm1::FillGameMenu() {
    ClearMenu(gameMenu_);
    const UINT grayed = controller_.Running() ? MF_GRAYED : 0;
    ::AppendMenuA(gameMenu_, MF_STRING, kChooseGameFolderId, "&Choose game folder...");
    ::AppendMenuA(gameMenu_, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(gameMenu_, MF_STRING | grayed, kMenuUndoLastRunId, "&Undo the last run");
    menuChoices_ = controller_.UndoChoices();
    HMENU runs = ::CreatePopupMenu();
    if (runs != nullptr) {
        for (size_t k = 0; k < menuChoices_.size(); ++k)
            ::AppendMenuA(runs, MF_STRING, kMenuUndoRunId + static_cast<UINT_PTR>(k),
                          MenuText(menuChoices_[k].Caption).c_str());
        if (menuChoices_.empty() && !controller_.Running())
            ::AppendMenuA(runs, MF_STRING | MF_GRAYED, 0, TFormController::kNoRunCaption);
        if (!::AppendMenuA(gameMenu_, MF_POPUP | grayed, reinterpret_cast<UINT_PTR>(runs), "Undo a &run"))
            ::DestroyMenu(runs);
    }
    ::AppendMenuA(gameMenu_, MF_STRING, kModsAppliedHereId, "&Mods applied here...");
    ::AppendMenuA(gameMenu_, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(gameMenu_, MF_STRING, kOpenGameFolderId, "&Open game folder");
}

void TForm1::MenuCommand(int id) {
    if (id >= kRecentModId && id - kRecentModId < static_cast<int>(recentMods_.size())) {
        controller_.ApplyRecentMod(recentMods_[static_cast<size_t>(id - kRecentModId)]);
        return;
    }
    if (id >= kMenuUndoRunId && id - kMenuUndoRunId < static_cast<int>(menuChoices_.size())) {
        controller_.UndoRun(menuChoices_[static_cast<size_t>(id - kMenuUndoRunId)].Number);
        return;
    }
    switch (id) {
    case kOpenAndApplyId: controller_.OnButton1Clicked(); break;
    case kPreviewId: controller_.Preview(); break;
    case kExitId: controller_.Button2Click(); break;
    case kChooseGameFolderId: controller_.ChooseGameFolder(); break;
    case kMenuUndoLastRunId: controller_.UndoLastRun(); break;
    case kModsAppliedHereId:
        if (!appliedRuns_) appliedRuns_ = std::make_unique<TAppliedRunsWindow>(instance_, form_, font_, controller_);
        appliedRuns_->Show();
        break;
    case kOpenGameFolderId: controller_.OpenGameFolder(); break;
    case kHowToUseId: ShowHowToUse(); break;
    case kAboutId: ShowAbout(); break;
    default: break;
    }
}

// README.txt beside the program, as the zip and the installer put it.
void TForm1::ShowHowToUse() {
    char program[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string folder(program, length);
    folder = folder.substr(0, folder.find_last_of("\\/") + 1);
    for (const char* name : {"README.txt", "README.md"}) {
        const std::string readme = folder + name;
        if (FileExists(readme)) {
            if (!desktop_.OpenPath(readme)) errorBox_.ShowError("The README cannot be opened: " + readme);
            return;
        }
    }
    errorBox_.ShowError("The README is not installed beside the program (" + folder + ").");
}

void TForm1::ShowAbout() {
    const std::string text = std::string(kCaption) + "\n" + kVersionLine +
                             "\n\nApplies GTA3 texture mods (.GTA3_Mod) to the game's IMG and TXD files, and takes "
                             "them back.\nLicense: MIT (LICENSE.txt beside the program).\n\nThe undo journals live "
                             "in the folder " + std::string(kJournalFolder) + " of each game folder; this one's is " +
                             JournalFolder(controller_.GameFolder()) + ".";
    ::MessageBoxA(form_, text.c_str(), "About gta3patch-gui", MB_OK | MB_ICONINFORMATION);
}

void TForm1::OpenMod(const std::string& modFile) {
    modsToOpen_.push_back(modFile);
    ::PostMessageA(form_, kOpenModMessage, 0, 0);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITMENUPOPUP:
        if (reinterpret_cast<HMENU>(wParam) == modMenu_) FillModMenu();
        if (reinterpret_cast<HMENU>(wParam) == gameMenu_) FillGameMenu();
        return 0;
    case kMenuMessage:
        // Dropped when it comes while a run handles the waiting messages.
        if (!controller_.Running()) MenuCommand(static_cast<int>(wParam));
        return 0;
    case kOpenModMessage:
        if (!modsToOpen_.empty()) {
            const std::string mod = modsToOpen_.front();
            modsToOpen_.erase(modsToOpen_.begin());
            controller_.OnApplyMod(mod);
        }
        return 0;
    case WM_DROPFILES: {
        const HDROP drop = reinterpret_cast<HDROP>(wParam);
        char path[MAX_PATH * 4] = {};
        const bool one = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0) == 1 &&
                         ::DragQueryFileA(drop, 0, path, sizeof path) > 0;
        ::DragFinish(drop);
        if (one && !controller_.Running()) OpenMod(path);
        return 0;
    }
    case kUndoMessage:
        if (wParam == 0) controller_.UndoLastRun();
        else controller_.UndoRun(static_cast<int>(wParam));
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && lParam == 0) {
            // The menu bar.
            ::PostMessageA(form_, kMenuMessage, LOWORD(wParam), 0);
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kButton1Id) {
            controller_.OnButton1Clicked();
            return 0;
        }
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kButton2Id) {
            controller_.Button2Click();
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
        // A read-only edit is drawn as a static control; the log keeps the
        // window colour all the same.
        if (reinterpret_cast<HWND>(lParam) == Memo1) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_DPICHANGED:
        // Moved onto a monitor of another dpi (the manifest declares the
        // program per-monitor aware): the system suggests the frame's new
        // place and size, the controls and the font follow.
        ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        if (controller_.MayClose()) ::DestroyWindow(form_);
        return 0;
    case WM_DESTROY:
        form_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcA(form_, message, wParam, lParam);
}

void TForm1::CloseWindow() { ::SendMessageA(form_, WM_CLOSE, 0, 0); }

// The run holds the window's thread; the messages that arrive meanwhile are
// handled when the log is painted, and input among them is dropped.
void TForm1::BeginRun() {}

void TForm1::EndRun() {
    ShowLog(true);
}

void TForm1::HandleWaitingMessages() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the message loop, once the run has returned.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (IsInput(message.message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

void TForm1::ShowLog(bool paint) {
    if (form_ == nullptr) return;
    if (!unshown_.empty()) {
        const int end = ::GetWindowTextLengthA(Memo1);
        ::SendMessageA(Memo1, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
        ::SendMessageA(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(unshown_.c_str()));
        ::SendMessageA(Memo1, EM_SCROLLCARET, 0, 0);
        unshown_.clear();
    }
    if (paint) {
        ::UpdateWindow(form_);
        HandleWaitingMessages();
    }
}

void TForm1::AddLogLine(const std::string& line) {
    if (!lines_.empty()) unshown_ += "\r\n";
    unshown_ += Shown(line);
    lines_.push_back(line);
    controller_.LogChanged();
}

void TForm1::AppendToLastLogLine(const std::string& suffix) {
    if (lines_.empty()) return AddLogLine(suffix);
    lines_.back() += suffix;
    unshown_ += Shown(suffix);
    controller_.LogChanged();
}

void TForm1::ClearLog() {
    lines_.clear();
    unshown_.clear();
    if (Memo1 != nullptr) ::SetWindowTextA(Memo1, "");
}

}  // namespace gta3
