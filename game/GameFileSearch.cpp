#include "GameFileSearch.h"

#include <vector>

#include "Exception.h"
#include "Paths.h"
#include "TextCompare.h"

namespace gta3 {

std::string ResolveGameFile(TFileSystem& fs, const std::string& base, const std::string& name) {
    static constexpr const char* kPrefixes[] = {"models\\", "txd\\", "..\\txd\\", "..\\models\\"};
    std::string answer = name;
    for (const char* prefix : kPrefixes)
        if (fs.NonFolderExists(JoinPath(base, prefix + name))) answer = prefix + name;
    return answer;
}

std::string ResolveGameFile(const std::string& base, const std::string& name) {
    return ResolveGameFile(DiskFileSystem(), base, name);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool StaysInsideGame(const std::string& name) {
    if (name.empty()) return true;
    if (IsSeparator(name[0])) return false;
    if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') return false;

    // The folders the name passes through, relative to the base folder;
    // `above` counts the steps taken above it.
    std::vector<std::string> folders;
    int above = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            if (above == 1 && folders.empty()) {
                const std::string folder = LowerAscii(part);
                // Beside the base folder only "txd" and "models" are reached,
                // and only with a file name after them.
                if ((folder != "txd" && folder != "models") || start > name.size()) return false;
            }
            folders.push_back(part);
            continue;
        }
        if (!folders.empty()) {
            folders.pop_back();
            // Back in the parent of the base folder: only a way into "txd"
            // or "models" may follow.
            continue;
        }
        if (++above > 1) return false;
    }
    return above == 0 || !folders.empty();
}

std::string LocateGameFile(TFileSystem& fs, const std::string& base, const std::string& name) {
    if (!StaysInsideGame(name))
        throw EFOpenError("\"" + name + "\" leads outside the game folder; it is not looked for");
    return fs.NonFolderExists(JoinPath(base, name)) ? name : ResolveGameFile(fs, base, name);
}

std::string LocateGameFile(const std::string& base, const std::string& name) {
    return LocateGameFile(DiskFileSystem(), base, name);
}

}  // namespace gta3
