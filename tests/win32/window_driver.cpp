// window_driver GUI_EXE SCREENSHOT_PNG: drives gta3patch-gui.exe as a user would, through
// the system's own window messages, and checks what it shows.
//
//   1. A run: Button1, a generated mod's path typed into the open dialog's
//      file-name box, Open; Memo1 (WM_GETTEXT) must hold the Patcher's lines
//      for the same game folder, joined by CR LF. Then "Undo the last run"
//      (the entry before "Undo a run") from Memo1's context menu: the
//      question (naming the run and its mod) answered Yes, the result box
//      ("Run 1 is taken back: ...") read and closed, and the IMG archive
//      holds its old bytes again. Then two more runs (the example mod
//      again, and one that writes the road over it), "Undo a run" and the
//      older of the two picked from its submenu: the result box counts the
//      texture the newer run keeps apart from those restored, the menu
//      opens again afterwards and the window goes on working (the undo runs
//      once the menu has closed, never inside its handler).
//   2. An IMG archive held open by this process: after indexing, the run's
//      reopening for writing fails and the error box shows "Cannot open
//      file"; the window then takes the next click. Exit ends with 0.
//   3. A typed name that names no file: an error box names the file and the
//      reason; once it is closed, the program ends with 0.
//   4. The menu bar's entries, each sent as the menu sends it (WM_COMMAND):
//      a mod given on the command line is applied in its own game folder;
//      with a game folder remembered in the program's registry key, "Open
//      and apply..." puts a mod kept outside the game into it (the log's
//      first line names it); "Preview..." writes a sheet into the program's
//      temporary folder and nothing into the game; "Mods applied here" lists
//      the runs and takes back the middle one of three, after which the IMG
//      archive is that of a game that never had it; the preview's folder
//      goes when the program ends.
//
// The window's client size is checked against the form's 350 x 210 at the
// screen's dpi; the program file must carry the project's version, its icon
// and a manifest asking for common controls 6, per-monitor dpi awareness
// and asInvoker. After the run the window's picture is written to
// SCREENSHOT_PNG, so that its look can be seen. Exit code 0 when every
// check held.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveWriter.h"
#include "ExampleGame.h"
#include "FileSystem.h"
#include "Journal.h"
#include "ManifestWriter.h"
#include "TxdWriter.h"
#include "PngFile.h"
#include "Version.h"
#include "Apply.h"
#include "Stream.h"
#include "TempDir.h"

namespace gta3::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kFormClass = "TForm1";
constexpr const char* kCaption = "TAMBRIL GTA3 IMG/TXD Patcher 0.1b";
constexpr const char* kButton1Caption = "Seled mod and start patching";
constexpr const char* kButton2Caption = "Exit";
constexpr int kDialogFileNameCombo = 0x47C;  // cmb13
constexpr int kDialogFileNameEdit = 0x480;   // edt1
constexpr auto kPatience = std::chrono::seconds(60);
constexpr const char* kUndoCaption = "Undo the last run";
constexpr const char* kUndoARunCaption = "Undo a run";
// The program's registry key and menu entries (as its WM_COMMAND ids).
constexpr const char* kSettingsKey = "Software\\gta3patch\\gta3patch-gui";
constexpr int kOpenAndApplyId = 500;
constexpr int kPreviewId = 501;
constexpr int kModsAppliedHereId = 522;
constexpr const char* kAppliedRunsClass = "TAppliedRuns";
constexpr int kAppliedListId = 401;
constexpr int kTakeBackId = 402;

int failures = 0;

void Check(bool holds, const std::string& what) {
    std::printf("%s %s\n", holds ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!holds) ++failures;
}

// Polls `found` every 50 ms until it gives a value or the patience runs out.
template <class T>
std::optional<T> WaitFor(const std::function<std::optional<T>()>& found) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
        if (auto value = found()) return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// The example game; its replacements use three methods (LZH, LH5, RLE).
void WriteFixture(const std::filesystem::path& folder) {
    WriteExampleGame(folder, {2, 4, 1});
}

// A mod that writes the road of the example game, over what the example mod
// writes there.
void WriteRoadsMod(const std::filesystem::path& folder) {
    ArchiveWriter mod;
    ManifestWriter manifest;
    const TxdTexture road = Texture32("road", 8, 8, 21);
    mod.Add("road.tex", road.BuildReplacement());
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "road.tex", 32);
    manifest.AddTo(mod);
    mod.WriteTo((folder / "Roads.GTA3_Mod").string());
}

// The lines of the Patcher itself over a fresh fixture.
Lines PatcherLines() {
    struct Log final : TRunObserver {
        void AddLogLine(const std::string& line) override { lines.push_back(line); }
        void AppendToLastLogLine(const std::string& suffix) override { lines.back() += suffix; }
        Lines lines;
    } log;
    const TempDir dir;
    WriteFixture(dir.Path());
    TApplyRequest request;
    request.ModPath = (dir.Path() / "example.GTA3_Mod").string();
    request.BaseFolder = dir.Path().string();
    Apply(request, log);
    return log.lines;
}

std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                               SMTO_ABORTIFHUNG, 5000, &copied))
        return {};
    text.resize(copied);
    return text;
}

std::string Joined(const Lines& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
}

// The visible top-level dialog (class #32770) that `owner` owns.
std::optional<HWND> OwnedDialog(HWND owner) {
    struct Search {
        HWND owner;
        HWND found = nullptr;
    } search{owner};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            char className[64] = {};
            ::GetClassNameA(window, className, sizeof className);
            if (std::string(className) == "#32770" && ::GetWindow(window, GW_OWNER) == s->owner &&
                ::IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found ? std::optional<HWND>(search.found) : std::nullopt;
}

// Every child text of a window, joined by newlines (a message box's text is
// one of its static controls).
std::string ChildTexts(HWND window) {
    std::string texts;
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            *reinterpret_cast<std::string*>(data) += TextOf(child) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The visible dialog that `owner` owns and whose texts hold `text`.
std::optional<HWND> OwnedDialogSaying(HWND owner, const std::string& text) {
    const std::optional<HWND> dialog = OwnedDialog(owner);
    if (dialog && ChildTexts(*dialog).find(text) != std::string::npos) return dialog;
    return std::nullopt;
}

// The visible popup menu (class #32768) on the screen.
std::optional<HWND> PopupMenu() {
    HWND found = nullptr;
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            char className[64] = {};
            ::GetClassNameA(window, className, sizeof className);
            if (std::string(className) != "#32768" || !::IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found ? std::optional<HWND>(found) : std::nullopt;
}

void PostKey(HWND window, UINT key, UINT scanCode) {
    ::PostMessageA(window, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scanCode << 16)));
    ::PostMessageA(window, WM_KEYUP, key, static_cast<LPARAM>(1 | (scanCode << 16) | (3u << 30)));
}

// Memo1's context menu, opened as a right click opens it; "Undo the last
// run", the entry before the last ("Undo a run"), picked with the keyboard
// (Up from no selection goes to the last entry, Up again to the one before,
// then Enter). Where the menu's entries can be read from this process (not
// under Wine: its menus belong to their process), they must be Copy, Select
// All, a separator, "Undo the last run" and "Undo a run", both enabled.
bool PickUndoFromMemo1Menu(HWND memo1) {
    RECT area{};
    ::GetWindowRect(memo1, &area);
    const int x = (area.left + area.right) / 2, y = (area.top + area.bottom) / 2;
    ::PostMessageA(memo1, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(memo1), MAKELPARAM(x, y));
    const std::optional<HWND> popup = WaitFor<HWND>(PopupMenu);
    Check(popup.has_value(), "Memo1's context menu opens");
    if (!popup) return false;
    const auto menu = reinterpret_cast<HMENU>(::SendMessageA(*popup, MN_GETHMENU, 0, 0));
    const int count = menu ? ::GetMenuItemCount(menu) : -1;
    if (count > 0) {
        std::string texts;
        bool enabled = count >= 2;
        for (int i = 0; i < count; ++i) {
            char text[128] = {};
            ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            texts += std::string(i ? " | " : "") + text;
            const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            if (i >= count - 2 && (state & (MF_GRAYED | MF_DISABLED))) enabled = false;
        }
        const std::string want = std::string("&Copy | Select &All |  | ") + kUndoCaption + " | " + kUndoARunCaption;
        Check(texts == want && enabled, "the menu reads " + want + ", the last two enabled: " + texts);
    } else {
        std::printf("     (the menu's entries cannot be read from another process here)\n");
    }
    PostKey(*popup, VK_UP, 0x48);
    PostKey(*popup, VK_UP, 0x48);
    PostKey(*popup, VK_RETURN, 0x1C);
    return WaitFor<bool>([&]() -> std::optional<bool> {
               return ::IsWindow(*popup) && ::IsWindowVisible(*popup) ? std::nullopt : std::optional<bool>(true);
           })
        .has_value();
}

// Memo1's context menu, opened as a right click opens it, then "Undo a run"
// (its last entry) opened with Right and the `index`-th run listed (from 0,
// newest first) picked with Down and Enter.
bool PickFromUndoARunMenu(HWND memo1, int index) {
    RECT area{};
    ::GetWindowRect(memo1, &area);
    const int x = (area.left + area.right) / 2, y = (area.top + area.bottom) / 2;
    ::PostMessageA(memo1, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(memo1), MAKELPARAM(x, y));
    const std::optional<HWND> popup = WaitFor<HWND>(PopupMenu);
    Check(popup.has_value(), "Memo1's context menu opens for \"Undo a run\"");
    if (!popup) return false;
    PostKey(*popup, VK_UP, 0x48);
    PostKey(*popup, VK_RIGHT, 0x4D);
    for (int k = 0; k < index; ++k) PostKey(*popup, VK_DOWN, 0x50);
    PostKey(*popup, VK_RETURN, 0x1C);
    return WaitFor<bool>([&]() -> std::optional<bool> {
               return PopupMenu() ? std::nullopt : std::optional<bool>(true);
           })
        .has_value();
}

void Click(HWND parent, HWND button) {
    ::PostMessageA(parent, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
}

std::string ClassOf(HWND window) {
    char className[64] = {};
    ::GetClassNameA(window, className, sizeof className);
    return className;
}

// The edit of the dialog's file-name box: the box itself in the old style,
// inside a combo box (within a ComboBoxEx, for Wine) in the Explorer style.
HWND FileNameBox(HWND dialog) {
    HWND control = ::GetDlgItem(dialog, kDialogFileNameCombo);
    if (control == nullptr) control = ::GetDlgItem(dialog, kDialogFileNameEdit);
    if (control == nullptr || ClassOf(control) == "Edit") return control;
    HWND edit = nullptr;
    ::EnumChildWindows(
        control,
        [](HWND child, LPARAM data) -> BOOL {
            if (ClassOf(child) != "Edit") return TRUE;
            *reinterpret_cast<HWND*>(data) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&edit));
    return edit;
}

// Answers the open dialog: `name` typed into its file-name box, then Open.
bool AnswerOpenDialog(HWND form, const std::string& name) {
    const std::optional<HWND> dialog = WaitFor<HWND>([&] { return OwnedDialog(form); });
    if (!dialog) return false;
    const HWND box = FileNameBox(*dialog);
    if (box == nullptr) return false;
    for (const char c : name) ::SendMessageA(box, WM_CHAR, static_cast<unsigned char>(c), 1);
    if (TextOf(box) != name) {
        std::printf("     (typed text reads back as '%s'; the dialog's controls:)\n", TextOf(box).c_str());
        ::EnumChildWindows(
            *dialog,
            [](HWND child, LPARAM) -> BOOL {
                std::printf("       %s id %#x '%s'\n", ClassOf(child).c_str(), ::GetDlgCtrlID(child),
                            TextOf(child).c_str());
                return TRUE;
            },
            0);
        return false;
    }
    Click(*dialog, ::GetDlgItem(*dialog, IDOK));
    return WaitFor<bool>([&]() -> std::optional<bool> {
               return ::IsWindow(*dialog) && ::IsWindowVisible(*dialog) ? std::nullopt : std::optional<bool>(true);
           })
        .has_value();
}

class Window {
public:
    Window(const std::string& exe, const std::filesystem::path& folder, const std::string& argument = {}) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string commandLine = "\"" + exe + "\"";
        if (!argument.empty()) commandLine += " \"" + argument + "\"";
        if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.string().c_str(), &startup, &process_))
            return;
        ::CloseHandle(process_.hThread);
        ::WaitForInputIdle(process_.hProcess, 30000);
        form = WaitFor<HWND>([] {
                   HWND found = ::FindWindowA(kFormClass, kCaption);
                   return found && ::IsWindowVisible(found) ? std::optional<HWND>(found) : std::nullopt;
               }).value_or(nullptr);
        if (form == nullptr) return;
        button1 = ::FindWindowExA(form, nullptr, "Button", kButton1Caption);
        button2 = ::FindWindowExA(form, nullptr, "Button", kButton2Caption);
        memo1 = ::FindWindowExA(form, nullptr, "Edit", nullptr);
    }
    ~Window() {
        if (process_.hProcess == nullptr) return;
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.hProcess, 99);
        ::CloseHandle(process_.hProcess);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool Found() const { return form && button1 && button2 && memo1; }
    // The exit code once the process has ended, none if it has not in time.
    std::optional<DWORD> ExitCode() const {
        if (::WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    HWND form = nullptr, button1 = nullptr, button2 = nullptr, memo1 = nullptr;

private:
    PROCESS_INFORMATION process_{};
};

// A resource of the program file, as text (empty when it has none).
std::string ResourceText(const std::string& exe, LPCSTR type) {
    const HMODULE module = ::LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return {};
    std::string text;
    if (const HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(1), type)) {
        const HGLOBAL loaded = ::LoadResource(module, found);
        const char* bytes = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
        if (bytes != nullptr) text.assign(bytes, ::SizeofResource(module, found));
    }
    ::FreeLibrary(module);
    return text;
}

// The version resource's string VALUE (US English, Unicode block).
std::string VersionValue(const std::string& exe, const std::string& value) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> info(size);
    if (!::GetFileVersionInfoA(exe.c_str(), 0, size, info.data())) return {};
    char* text = nullptr;
    UINT length = 0;
    const std::string key = "\\StringFileInfo\\040904B0\\" + value;
    if (!::VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length) || length == 0)
        return {};
    return std::string(text);
}

void CheckProgramFile(const std::string& exe) {
    Check(VersionValue(exe, "ProductVersion") == kVersion && VersionValue(exe, "FileVersion") == kVersion,
          "the version resource names version " + std::string(kVersion));
    Check(!VersionValue(exe, "FileDescription").empty() && VersionValue(exe, "ProductName") == "gta3patch",
          "the version resource names the product and describes the program");
    Check(!ResourceText(exe, RT_GROUP_ICON).empty(), "the program file carries an icon");
    const std::string manifest = ResourceText(exe, RT_MANIFEST);
    for (const char* part : {"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0", "PerMonitorV2", "asInvoker"})
        Check(manifest.find(part) != std::string::npos, std::string("the manifest holds ") + part);
}

// Writes what the screen shows of `window` (its frame included) as a PNG.
void TakeScreenshot(HWND window, const std::string& path) {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // rows top to bottom
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP picture = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (picture != nullptr) {
        const HGDIOBJ previous = ::SelectObject(memory, picture);
        ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
        ::GdiFlush();
        // B, G, R, unused per pixel in the DIB; R, G, B, A in the PNG.
        const auto* bgrx = static_cast<const uint8_t*>(bits);
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = bgrx[i + 2];
            rgba[i + 1] = bgrx[i + 1];
            rgba[i + 2] = bgrx[i];
            rgba[i + 3] = 0xFF;
        }
        ::SelectObject(memory, previous);
        ::DeleteObject(picture);
        WritePng(path, static_cast<uint32_t>(width), static_cast<uint32_t>(height), rgba);
        std::printf("     the window's picture: %s\n", path.c_str());
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

// A menu bar entry picked: the WM_COMMAND a menu sends (notification 0, no control).
void PickMenu(HWND form, int id) { ::PostMessageA(form, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

// Memo1 once it holds `want` and the window takes input again.
bool LogBecomes(HWND form, HWND memo1, const std::string& want) {
    const bool done = WaitFor<bool>([&]() -> std::optional<bool> {
                          return TextOf(memo1) == want && ::IsWindowEnabled(form) ? std::optional<bool>(true)
                                                                                   : std::nullopt;
                      }).has_value();
    if (!done) std::printf("     Memo1: '%s'\n     wanted: '%s'\n", TextOf(memo1).c_str(), want.c_str());
    return done;
}

// The lengths of a list box's lines, read from another process (the texts
// themselves would need a buffer carried across, which Wine does not do
// safely for list boxes).
std::vector<LRESULT> ListLengths(HWND list) {
    std::vector<LRESULT> lengths;
    const LRESULT count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) lengths.push_back(::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    return lengths;
}

// The preview sheets in the temporary folder: gta3patch-preview-*/N/index.html.
std::vector<std::filesystem::path> PreviewPages() {
    std::vector<std::filesystem::path> pages;
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
        if (entry.path().filename().string().rfind("gta3patch-preview-", 0) != 0) continue;
        for (const auto& sheet : std::filesystem::directory_iterator(entry.path(), error))
            if (std::filesystem::exists(sheet.path() / "index.html")) pages.push_back(sheet.path() / "index.html");
    }
    return pages;
}

// The mod run by the library in `folder`, as a game that had only those runs.
void ApplyQuietly(const std::filesystem::path& folder, const std::string& mod) {
    struct Quiet final : TRunObserver {
        void AddLogLine(const std::string&) override {}
        void AppendToLastLogLine(const std::string&) override {}
    } quiet;
    TApplyRequest request;
    request.ModPath = (folder / mod).string();
    request.BaseFolder = folder.string();
    Apply(request, quiet);
}

// The menu bar's entries, section 4 above.
void DriveMenus(const std::string& exe, const std::filesystem::path& start, const Lines& expected) {
    const TempDir withMod, game, outside;
    WriteFixture(withMod.Path());
    WriteFixture(game.Path());
    // A mod downloaded somewhere outside the game.
    const std::filesystem::path outsideMod = outside.Path() / "downloaded.GTA3_Mod";
    std::filesystem::copy_file(withMod.Path() / "example.GTA3_Mod", outsideMod);
    WriteRoadsMod(game.Path());
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    const std::vector<std::filesystem::path> earlierPages = PreviewPages();

    Window window(exe, start, (withMod.Path() / "example.GTA3_Mod").string());
    Check(window.Found(), "the window comes up with a mod on its command line");
    if (!window.Found()) return;
    Check(LogBecomes(window.form, window.memo1, Joined(expected)), "the command line's mod is applied in its folder");

    // The game folder remembered, as "Choose game folder..." keeps it.
    HKEY key = nullptr;
    const std::string folder = game.Path().string();
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        ::RegSetValueExA(key, "GameFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                         static_cast<DWORD>(folder.size() + 1));
        ::RegCloseKey(key);
    }
    const std::filesystem::path img = game.Path() / "models" / "gta3.img";
    const std::vector<uint8_t> fresh = ReadFileBytes(img);

    // Preview: a sheet in a folder of the program's own, nothing in the game.
    PickMenu(window.form, kPreviewId);
    Check(AnswerOpenDialog(window.form, outsideMod.string()), "Preview... asks for the mod");
    const auto page = WaitFor<std::filesystem::path>([&]() -> std::optional<std::filesystem::path> {
        for (const auto& made : PreviewPages())
            if (std::find(earlierPages.begin(), earlierPages.end(), made) == earlierPages.end()) return made;
        return std::nullopt;
    });
    Check(page.has_value(), "the preview's sheet is written to the temporary folder");
    // The browser may be missing here: its box is closed.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (const auto box = OwnedDialogSaying(window.form, "The browser could not be started")) {
        Click(*box, ::GetDlgItem(*box, IDOK));
        WaitFor<bool>([&]() -> std::optional<bool> {
            return OwnedDialog(window.form) ? std::nullopt : std::optional<bool>(true);
        });
    }
    Check(ReadFileBytes(img) == fresh && !std::filesystem::exists(game.Path() / "gta3patch-undo"),
          "the preview writes nothing to the game");

    // Three runs in the remembered folder: the mod from outside, Roads, the mod again.
    PickMenu(window.form, kOpenAndApplyId);
    Check(AnswerOpenDialog(window.form, outsideMod.string()), "Open and apply... asks for the mod");
    Lines named = expected;
    named.insert(named.begin(), "Game folder: " + folder);
    Check(LogBecomes(window.form, window.memo1, Joined(named)),
          "a mod outside the game goes to the remembered folder, named on the log's first line");
    const std::filesystem::path journals = game.Path() / "gta3patch-undo";
    int number = 2;
    // A run has ended once Memo1 ends with its last line (each run's log
    // starts afresh, and the two runs end differently): its journal is there
    // from the run's start, and an "Open and apply..." picked while the run
    // is still under way is ignored.
    struct TOutsideRun {
        std::string mod;
        std::string last;
    };
    for (const TOutsideRun& next : {TOutsideRun{(game.Path() / "Roads.GTA3_Mod").string(),
                                                "Check OK, Injecting generic.txd/road  - OK!"},
                                    TOutsideRun{outsideMod.string(), expected.back()}}) {
        PickMenu(window.form, kOpenAndApplyId);
        Check(AnswerOpenDialog(window.form, next.mod), "Open and apply... takes " + next.mod);
        char journal[32];
        std::snprintf(journal, sizeof journal, "run-%06d.journal", number++);
        Check(WaitFor<bool>([&]() -> std::optional<bool> {
                  const std::string text = TextOf(window.memo1);
                  const bool done = std::filesystem::exists(journals / journal) && ::IsWindowEnabled(window.form) &&
                                    text.size() >= next.last.size() &&
                                    text.compare(text.size() - next.last.size(), next.last.size(), next.last) == 0;
                  return done ? std::optional<bool>(true) : std::nullopt;
              }).has_value(),
              "its run ends");
    }

    PickMenu(window.form, kModsAppliedHereId);
    const auto applied = WaitFor<HWND>([]() -> std::optional<HWND> {
        HWND found = ::FindWindowA(kAppliedRunsClass, "Mods applied here");
        return found && ::IsWindowVisible(found) ? std::optional<HWND>(found) : std::nullopt;
    });
    Check(applied.has_value(), "\"Mods applied here\" opens");
    if (!applied) return;
    const HWND list = ::GetDlgItem(*applied, kAppliedListId);
    // Each line is "N<tab>mod<tab>date and time<tab>textures<tab>state", the
    // date and time 16 characters.
    const auto line = [](int number, const std::string& mod, int textures, const std::string& state) {
        return static_cast<LRESULT>((std::to_string(number) + "\t" + mod + "\t" + std::string(16, ' ') + "\t" +
                                     std::to_string(textures) + "\t" + state)
                                        .size());
    };
    const std::vector<TJournalRun> runs = ReadJournals(DiskFileSystem(), game.Path().string());
    const auto written = [&](size_t k) { return k < runs.size() ? runs[k].TexturesWritten : -1; };
    const std::vector<LRESULT> lengths = ListLengths(list);
    Check(lengths == std::vector<LRESULT>{line(3, "downloaded.GTA3_Mod", written(2), "applied"),
                                          line(2, "Roads.GTA3_Mod", written(1), "applied"),
                                          line(1, "downloaded.GTA3_Mod", written(0), "applied")},
          "it lists the three runs, newest first, all applied");
    ::SendMessageA(list, LB_SETCURSEL, 1, 0);
    ::PostMessageA(*applied, WM_COMMAND, MAKEWPARAM(kAppliedListId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    Click(*applied, ::GetDlgItem(*applied, kTakeBackId));
    const auto asked = WaitFor<HWND>([&] { return OwnedDialogSaying(window.form, "Take back run 2 (Roads.GTA3_Mod, "); });
    Check(asked.has_value(), "Take back asks about run 2");
    if (asked) Click(*asked, ::GetDlgItem(*asked, IDYES));
    const auto answer = WaitFor<HWND>([&]() -> std::optional<HWND> {
        const std::optional<HWND> box = OwnedDialog(window.form);
        return box && box != asked ? box : std::nullopt;
    });
    const std::string answerText = answer ? ChildTexts(*answer) : std::string();
    Check(answerText.find("Run 2 is taken back") != std::string::npos, "the answer says run 2 is taken back");
    if (answer) Click(*answer, ::GetDlgItem(*answer, IDOK));
    Check(WaitFor<bool>([&]() -> std::optional<bool> {
              return ListLengths(list) == std::vector<LRESULT>{lengths[0],
                                                               line(2, "Roads.GTA3_Mod", written(1), "taken back"),
                                                               lengths[2]}
                         ? std::optional<bool>(true)
                         : std::nullopt;
          }).has_value(),
          "the list, read afresh, shows run 2 taken back");
    Check(ReadJournals(DiskFileSystem(), game.Path().string()).at(1).Undone, "run 2's journal says it is undone");
    const TempDir never;
    WriteFixture(never.Path());
    ApplyQuietly(never.Path(), "example.GTA3_Mod");
    ApplyQuietly(never.Path(), "example.GTA3_Mod");
    Check(ReadFileBytes(img) == ReadFileBytes(never.Path() / "models" / "gta3.img"),
          "the IMG archive is that of a game that never had run 2");

    Click(window.form, window.button2);
    const std::optional<DWORD> code = window.ExitCode();
    Check(code && *code == 0, "Exit ends the program with 0");
    Check(page && !std::filesystem::exists(*page), "the preview's folder goes with the program");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
}

int Run(const std::string& exe, const std::string& screenshot) {
    ::SetProcessDPIAware();
    const Lines expected = PatcherLines();
    Check(expected.size() > 5 && expected.front() == "Let's start modding :)" &&
              Joined(expected).find("Check OK, Injecting generic.txd/road  - OK!") != std::string::npos,
          "the Patcher's own run writes every kind of line");

    CheckProgramFile(exe);

    const TempDir start, run, held, none;
    WriteFixture(run.Path());
    WriteFixture(held.Path());
    {
        Window window(exe, start.Path());
        Check(window.Found(), "the window is found by its caption, with Button1, Button2 and Memo1");
        if (!window.Found()) return 1;

        RECT client{};
        ::GetClientRect(window.form, &client);
        const HDC screen = ::GetDC(nullptr);
        const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
        Check(client.right == ::MulDiv(350, dpi, 96) && client.bottom == ::MulDiv(210, dpi, 96),
              "client area " + std::to_string(client.right) + " x " + std::to_string(client.bottom) + " at " +
                  std::to_string(dpi) + " dpi");
        Check(::GetWindowLongA(window.memo1, GWL_STYLE) & ES_READONLY, "Memo1 is read-only");

        const std::filesystem::path img = run.Path() / "models" / "gta3.img";
        const std::vector<uint8_t> original = ReadFileBytes(img);
        Click(window.form, window.button1);
        Check(AnswerOpenDialog(window.form, (run.Path() / "example.GTA3_Mod").string()),
              "the open dialog takes a typed path and Open");
        const std::string want = Joined(expected);
        const auto shown = WaitFor<std::string>([&]() -> std::optional<std::string> {
            const std::string text = TextOf(window.memo1);
            return text == want && ::IsWindowEnabled(window.form) ? std::optional<std::string>(text) : std::nullopt;
        });
        Check(shown.has_value(), "Memo1 holds the run's lines");
        if (!shown) std::printf("     Memo1: '%s'\n     wanted: '%s'\n", TextOf(window.memo1).c_str(), want.c_str());
        Check(ReadFileBytes(img) != original, "the run wrote into the IMG archive");
        TakeScreenshot(window.form, screenshot);

        // Taken back from the log's context menu; the run's folder is the
        // current one (the open dialog made it so).
        Check(PickUndoFromMemo1Menu(window.memo1), "the menu's entry \"Undo the last run\" is picked");
        const std::optional<HWND> question =
            WaitFor<HWND>([&] { return OwnedDialogSaying(window.form, "Take back run 1 (example.GTA3_Mod, "); });
        Check(question && ::GetDlgItem(*question, IDYES) && ::GetDlgItem(*question, IDNO),
              "the entry picked is the undo: a Yes/No box asks before undoing");
        if (question) Click(*question, ::GetDlgItem(*question, IDYES));
        const std::optional<HWND> result = WaitFor<HWND>([&]() -> std::optional<HWND> {
            const std::optional<HWND> box = OwnedDialog(window.form);
            return box && box != question ? box : std::nullopt;
        });
        const std::string resultText = result ? ChildTexts(*result) : std::string();
        const bool takenBack = resultText.find("Run 1 is taken back: ") != std::string::npos;
        Check(takenBack, "the result box says the run is taken back");
        if (!takenBack)
            std::printf("     result box: '%s'\n", resultText.c_str());
        if (result) Click(*result, ::GetDlgItem(*result, IDOK));
        Check(WaitFor<bool>([&]() -> std::optional<bool> {
                  return OwnedDialog(window.form) ? std::nullopt : std::optional<bool>(true);
              }).has_value(),
              "the result box closes");
        Check(ReadFileBytes(img) == original, "the IMG archive holds its original bytes again");

        // Two more runs, then the older one taken back from "Undo a run".
        WriteRoadsMod(run.Path());
        const std::filesystem::path journals = run.Path() / "gta3patch-undo";
        int number = 2;
        // Each run has ended once its journal is there, the window takes
        // input again and Memo1 holds the run's last line.
        const std::string roadsLast = "Check OK, Injecting generic.txd/road  - OK!";
        struct TRun {
            const char* mod;
            std::string last;
        };
        for (const TRun& next : {TRun{"example.GTA3_Mod", expected.back()}, TRun{"Roads.GTA3_Mod", roadsLast}}) {
            const char* mod = next.mod;
            const std::string& last = next.last;
            Click(window.form, window.button1);
            Check(AnswerOpenDialog(window.form, (run.Path() / mod).string()),
                  std::string("the open dialog takes ") + mod);
            char journal[32];
            std::snprintf(journal, sizeof journal, "run-%06d.journal", number++);
            Check(WaitFor<bool>([&]() -> std::optional<bool> {
                      const std::string text = TextOf(window.memo1);
                      const bool done = std::filesystem::exists(journals / journal) &&
                                        ::IsWindowEnabled(window.form) && text.size() >= last.size() &&
                                        text.compare(text.size() - last.size(), last.size(), last) == 0;
                      return done ? std::optional<bool>(true) : std::nullopt;
                  }).has_value(),
                  std::string("the run of ") + mod + " ends");
        }
        Check(PickFromUndoARunMenu(window.memo1, 1), "run 2, the second listed, is picked from \"Undo a run\"");
        const std::optional<HWND> asked =
            WaitFor<HWND>([&] { return OwnedDialogSaying(window.form, "Take back run 2 (example.GTA3_Mod, "); });
        Check(asked.has_value(), "the question names run 2");
        if (asked) Click(*asked, ::GetDlgItem(*asked, IDYES));
        const std::optional<HWND> answer = WaitFor<HWND>([&]() -> std::optional<HWND> {
            const std::optional<HWND> box = OwnedDialog(window.form);
            return box && box != asked ? box : std::nullopt;
        });
        const std::string answerText = answer ? ChildTexts(*answer) : std::string();
        Check(answerText.find("Run 2 is taken back: ") != std::string::npos &&
                  answerText.find("1 texture stays as run 3 wrote it") != std::string::npos,
              "the answer counts the texture run 3 keeps apart: " + answerText);
        if (answer) Click(*answer, ::GetDlgItem(*answer, IDOK));
        Check(WaitFor<bool>([&]() -> std::optional<bool> {
                  return OwnedDialog(window.form) ? std::nullopt : std::optional<bool>(true);
              }).has_value(),
              "the answer box closes");
        // The menu once more after the undo: it opens, and closes with Esc.
        {
            RECT area{};
            ::GetWindowRect(window.memo1, &area);
            ::PostMessageA(window.memo1, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window.memo1),
                           MAKELPARAM((area.left + area.right) / 2, (area.top + area.bottom) / 2));
            const std::optional<HWND> again = WaitFor<HWND>(PopupMenu);
            Check(again.has_value(), "Memo1's context menu opens again after the undo");
            if (again) PostKey(*again, VK_ESCAPE, 0x01);
            Check(WaitFor<bool>([&]() -> std::optional<bool> {
                      return PopupMenu() ? std::nullopt : std::optional<bool>(true);
                  }).has_value(),
                  "and closes with Esc");
        }

        // Another process (this one) holds the IMG archive, letting others
        // read it: indexing works, reopening it for writing does not.
        const auto holder = std::make_unique<TFileStream>((held.Path() / "models" / "gta3.img").string(),
                                                          TFileMode::ReadDenyWrite);
        Click(window.form, window.button1);
        Check(AnswerOpenDialog(window.form, (held.Path() / "example.GTA3_Mod").string()),
              "the open dialog comes again for the second run");
        const std::optional<HWND> box = WaitFor<HWND>([&] { return OwnedDialog(window.form); });
        const std::string boxText = box ? ChildTexts(*box) : std::string();
        Check(boxText.find("Cannot open file") != std::string::npos && boxText.find("gta3.img") != std::string::npos,
              "the error box names the IMG archive that cannot be opened");
        const std::string log = TextOf(window.memo1);
        Check(log.rfind("Let's start modding :)\r\nIndexing models\\gta3.dir\r\nParsed 3 textures", 0) == 0,
              "the log keeps the run's lines up to the failure");
        if (box) Click(*box, ::GetDlgItem(*box, IDOK));

        Click(window.form, window.button2);
        const std::optional<DWORD> code = window.ExitCode();
        Check(code && *code == 0, "Exit ends the program with 0");
    }
    {
        Window window(exe, start.Path());
        Check(window.Found(), "the window comes up again");
        if (!window.Found()) return 1;
        Click(window.form, window.button1);
        Check(AnswerOpenDialog(window.form, (none.Path() / "typed name.GTA3_Mod").string()),
              "the open dialog takes a name that names no file");
        const std::optional<HWND> box =
            WaitFor<HWND>([&] { return OwnedDialogSaying(window.form, "Cannot open the mod file "); });
        const std::string boxText = box ? ChildTexts(*box) : std::string();
        Check(boxText.find("typed name.GTA3_Mod") != std::string::npos &&
                  boxText.find("EFOpenError: Cannot open file") != std::string::npos,
              "an error box names the mod file that cannot be opened and why");
        if (!box) std::printf("     no box; Memo1: '%s'\n", TextOf(window.memo1).c_str());
        if (box) Click(*box, ::GetDlgItem(*box, IDOK));
        const std::optional<DWORD> code = window.ExitCode();
        Check(code && *code == 0, "a mod that cannot be opened then ends the program with 0");
    }
    DriveMenus(exe, start.Path(), expected);
    std::printf("%s\n", failures == 0 ? "all window checks held" : "some window checks failed");
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace gta3::test

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_driver GTA3PATCH_GUI_EXE SCREENSHOT_PNG\n");
        return 2;
    }
    try {
        return gta3::test::Run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_driver: %s\n", error.what());
        return 1;
    }
}
