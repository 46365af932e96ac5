#include "Win32FrontEnd.h"

#include <cstdio>

namespace gta3 {

void TMessageBoxError::ShowError(const std::string& message) {
    ::MessageBoxA(owner_, message.c_str(), "gta3patch-gui", MB_OK | MB_ICONERROR);
}

void TMessageLoopExit::ExitProgram(int code) {
    std::fflush(nullptr);
    ::PostQuitMessage(code);
}

}  // namespace gta3
