// HostPath on Windows: the system takes "\" and "/" and matches letter case
// itself, so names go to it as the run spells them.
#include <windows.h>

#include "Paths.h"

namespace gta3 {

std::string HostPath(const std::string& path) { return path; }

std::string PathAsWritten(const std::string& path) { return path; }

std::string ShownHostPath(const std::string& path) {
    std::string shown = path;
    for (char& c : shown)
        if (c == '/') c = '\\';
    return shown;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Devices and pipes have no attributes a file's lookup would tell apart.
bool NonFolderExists(const std::string& path) { return FileExists(path); }

}  // namespace gta3
