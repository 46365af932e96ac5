/*
 * Cuts a game-file name after its last "\" or ":" for both functions.
 */
#include "WindowsPath.h"

namespace gta3 {

namespace {

size_t NameStart(std::string_view path) {
    const size_t separator = path.find_last_of("\\:");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace

std::string PathExtension(std::string_view path) {
    const size_t start = NameStart(path);
    const size_t dot = path.rfind('.');
    // In "a.b\c" the dot at 1 lies before the name's start at 4: no extension.
    if (dot == std::string_view::npos || dot < start) return {};
    return std::string(path.substr(dot));
}

std::string PathFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

}  // namespace gta3
