// HostPath on Windows: the system takes "\" and "/" and matches letter case
// itself, so names go to it as the run spells them.
#include <windows.h>

#include "Paths.h"

namespace gta3 {

std::string HostPath(const std::string& path) { return path; }

std::string PathAsWritten(const std::string& path) { return path; }

std::string ShownHostPath(const std::string& path) {
    return WindowsName(path);
}

bool FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Each component looked up by FindFirstFileA, which gives the name stored
// on disk (the long one for a short 8.3 name) in its own letter case.
std::string NameOnDisk(const std::string& base, const std::string& name) {
    std::string result, folder = base;
    size_t start = 0;
    bool looking = true;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part != ".." && looking && part.find_first_of("*?") == std::string::npos) {
            WIN32_FIND_DATAA found{};
            const std::string probe = folder.empty() ? part : folder + "\\" + part;
            const HANDLE search = ::FindFirstFileA(probe.c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                ::FindClose(search);
                part = found.cFileName;
            } else {
                looking = false;  // the rest is not there: kept as written
            }
        }
        folder = folder.empty() ? part : folder + "\\" + part;
        result += (result.empty() ? "" : "\\") + part;
    }
    return result;
}

// Devices and pipes have no attributes a file's lookup would tell apart.
bool NonFolderExists(const std::string& path) { return FileExists(path); }

}  // namespace gta3
