// gta3patch-gui.exe: the patcher's window on Windows. `--version` says the
// version; any other command line is a mod file (what Explorer passes when a
// .GTA3_Mod is opened with the program, quoted or not), applied once the
// window is up.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstring>
#include <exception>
#include <string>

#include "Version.h"
#include "Win32Form1.h"

namespace {

// Writes the version line to standard output: the one the program was given
// (a pipe or a file), else the console of the program that started it. A
// window program has no console of its own; without either the line is lost.
void PrintVersion() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
        out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    const char* line = gta3::kVersionLine;
    DWORD written = 0;
    ::WriteFile(out, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    ::WriteFile(out, "\r\n", 2, &written, nullptr);
}

// The command line without the blanks around it and one pair of quotes.
std::string ModArgument(const char* commandLine) {
    std::string mod = commandLine;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!mod.empty() && blank(mod.back())) mod.pop_back();
    size_t start = 0;
    while (start < mod.size() && blank(mod[start])) ++start;
    mod.erase(0, start);
    if (mod.size() >= 2 && mod.front() == '"' && mod.back() == '"') mod = mod.substr(1, mod.size() - 2);
    return mod;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    // Answered before any window is made.
    if (std::strcmp(commandLine, "--version") == 0) {
        PrintVersion();
        return 0;
    }
    // Buttons and the edit box in the system's current look: the manifest
    // asks for common controls version 6, and this loads them. The dpi
    // awareness (per monitor) is the manifest's too.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    // The folder dialog and the shell's "open" want COM on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    struct TComEnd {
        bool started;
        ~TComEnd() {
            if (started) ::CoUninitialize();
        }
    } comEnd{SUCCEEDED(com)};
    try {
        gta3::TForm1 form(instance);
        form.Show(showCommand);
        if (const std::string mod = ModArgument(commandLine); !mod.empty()) form.OpenMod(mod);
        MSG message;
        while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
            if (form.Handle() != nullptr && form.TakesDialogMessage(message)) continue;
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        return static_cast<int>(message.wParam);
    } catch (const std::exception& error) {
        ::MessageBoxA(nullptr, error.what(), "gta3patch-gui", MB_OK | MB_ICONERROR);
        return 1;
    }
}
