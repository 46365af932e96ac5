// The name walk for POSIX file systems; Windows takes names as they are
// (HostPathWindows.cpp).
#if !defined(_WIN32)

#include "Paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

namespace gta3 {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The first entry of `folder`, in byte order, that equals `name` ignoring ASCII case.
std::optional<std::string> FindIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate = entry->d_name;
        if (EqualIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) best = candidate;
    }
    ::closedir(dir);
    return best;
}

// `path` rebuilt from its components: "\\" and "/" both separate, empty
// components drop out, a leading separator stays as "/". Each component but
// "." and ".." is replaced by pick(folder so far, component).
template <class Pick>
std::string Rebuild(const std::string& path, Pick pick) {
    std::string result;
    std::string component;
    size_t i = 0;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
        result.push_back('/');
        i = 1;
    }
    for (; i <= path.size(); ++i) {
        const bool end = i == path.size();
        if (!end && path[i] != '\\' && path[i] != '/') {
            component += path[i];
            continue;
        }
        if (component.empty()) continue;
        const std::string part = component == "." || component == ".." ? component : pick(result, component);
        if (!result.empty() && result.back() != '/') result += '/';
        result += part;
        component.clear();
    }
    return result;
}

}  // namespace

std::string PathAsWritten(const std::string& path) {
    return Rebuild(path, [](const std::string&, const std::string& component) { return component; });
}

std::string HostPath(const std::string& path) {
    // Mostly every component exists as written, and then one look settles
    // it: the whole path exists only if each folder on the way does.
    const std::string written = PathAsWritten(path);
    if (Exists(written)) return written;
    return Rebuild(path, [](const std::string& folder, const std::string& component) {
        std::string candidate = folder;
        if (!candidate.empty() && candidate.back() != '/') candidate += '/';
        candidate += component;
        if (Exists(candidate)) return component;
        return FindIgnoringCase(folder, component).value_or(component);
    });
}

std::string ShownHostPath(const std::string& path) { return PathAsWritten(path); }

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(HostPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string NameOnDisk(const std::string& base, const std::string& name) {
    return WindowsName(HostPathUnder(base, name));
}

bool NonFolderExists(const std::string& path) {
    struct stat info {};
    return ::stat(HostPath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace gta3

#endif  // !defined(_WIN32)
