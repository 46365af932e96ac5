#include "Win32FrontEnd.h"

#include <cstdio>

namespace gta3 {

void TMessageBoxError::ShowError(const std::string& message) {
    ::MessageBoxA(owner_, message.c_str(), "gta3patch-gui", MB_OK | MB_ICONERROR);
}

bool TMessageBoxUndoBoxes::Confirm(const std::string& question) {
    return ::MessageBoxA(owner_, question.c_str(), "gta3patch-gui", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TMessageBoxUndoBoxes::ShowResult(const std::string& text) {
    ::MessageBoxA(owner_, text.c_str(), "gta3patch-gui", MB_OK | MB_ICONINFORMATION);
}

void TMessageLoopExit::ExitProgram(int code) {
    std::fflush(nullptr);
    ::PostQuitMessage(code);
}

}  // namespace gta3
