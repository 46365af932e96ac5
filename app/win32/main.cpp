// gta3patch-gui.exe: the patcher's window on Windows. Its one argument of its
// own is --version.
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <exception>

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
    try {
        gta3::TForm1 form(instance);
        form.Show(showCommand);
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
