/*
 * Works on path text with two sets of separators: game-file names split at a backslash or colon,
 * host paths at either slash. HostPathUnder is where the two meet, as it sends a joined name
 * through HostPath and then cuts the base off again.
 */
#include "Paths.h"

#include <algorithm>
#include <string_view>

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
    // A dot inside a folder name is no extension: in "a.b\c" the dot is at 1 and the name starts
    // at 4.
    if (dot == std::string_view::npos || dot < start) return {};
    return std::string(path.substr(dot));
}

std::string PathFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string WindowsName(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

// Without a separator, npos + 1 wraps to 0 and the whole path is returned.
std::string HostFileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

std::string CommandLineWord(const std::string& path) {
#if defined(_WIN32)
    constexpr std::string_view kPlainMarks = "/\\._-+,:=@";
#else
    constexpr std::string_view kPlainMarks = "/._-+,:=@";
#endif
    // Taking the character as unsigned lets bytes of non-ASCII letters pass the 0x80 test.
    const auto plain = [kPlainMarks](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
               kPlainMarks.find(static_cast<char>(c)) != std::string_view::npos;
    };
    if (!path.empty() && std::all_of(path.begin(), path.end(), plain)) return path;
#if defined(_WIN32)
    return '"' + path + '"';
#else
    std::string word = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped one and reopens it.
    for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
#endif
}

std::string HostPathUnder(const std::string& base, const std::string& name) {
    if (base.empty()) return HostPath(name);
    const std::string full = HostPath(JoinPath(base, name));
    // PathAsWritten gives the base in the form HostPath uses, so base "data//" still matches
    // "data/x.txt" and leaves "x.txt". If HostPath spelled the base differently, the full path is
    // returned.
    std::string prefix = PathAsWritten(base);
    if (prefix.empty() || (prefix.back() != '/' && prefix.back() != '\\')) prefix += '/';
    return full.compare(0, prefix.size(), prefix) == 0 ? full.substr(prefix.size()) : full;
}

}  // namespace gta3
