// gta3patch-gui.exe: the patcher's window on Windows. It takes no arguments.
#include <windows.h>

#include <exception>

#include "Win32Form1.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // Sizes follow the screen's dpi (the form scales itself), so the system
    // must not stretch the window's picture as well.
    ::SetProcessDPIAware();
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
