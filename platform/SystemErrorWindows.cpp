/*
 * Asks Windows for an error code's text, copies it into a string and trims the tail, falling back
 * to the bare number.
 */
#include "SystemError.h"

#include <windows.h>

namespace gta3 {

std::string SystemErrorText(unsigned long code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    // The allocate flag makes the system supply this buffer, so it is released here, after the
    // copy.
    if (text != nullptr) ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    if (result.empty()) result = "Error " + std::to_string(code);
    return result;
}

}  // namespace gta3
