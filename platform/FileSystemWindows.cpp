// The folder and file operations on Windows. Names go to the system as they
// are spelled (see HostPathWindows.cpp); reasons come from FormatMessageA.
//
//   operation           call
//   MakeFolder          CreateDirectoryA
//   FlushFolder         nothing (below)
//   RenameFileDurably   MoveFileExA(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
//   RenameFileNewDurably MoveFileExA(MOVEFILE_WRITE_THROUGH): fails on any name there
//   IsRealFolder        the folder attribute without the reparse-point one
//   DeleteFileDurably   DeleteFileA
//   ListFolder          FindFirstFileA / FindNextFileA
//   WritePermitted      the read-only attribute
//
// Folders are not flushed. Windows documents no flush of a folder's entries
// (FlushFileBuffers is for files and whole volumes; a folder handle opened
// with FILE_FLAG_BACKUP_SEMANTICS would need write access to the folder).
// NTFS keeps folder entries in its log, which it writes in order: a later
// FlushFileBuffers of a file, or a rename written through, puts every entry
// made before it on disk as well. The journal is such a file: a folder made
// or a name removed is durable once the next journal record is.
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <utility>

#include "Exception.h"
#include "FileSystem.h"
#include "SystemError.h"

namespace gta3 {

namespace {

std::string Reason() { return SystemErrorText(::GetLastError()); }

// A folder as the system is asked about it: the current one when empty.
std::string FolderName(const std::string& path) { return path.empty() ? "." : path; }

// A search handle of FindFirstFileA, closed when it goes.
class TFolderSearch {
public:
    TFolderSearch(const std::string& pattern, WIN32_FIND_DATAA& found)
        : handle_(::FindFirstFileA(pattern.c_str(), &found)) {}
    ~TFolderSearch() {
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }
    TFolderSearch(const TFolderSearch&) = delete;
    TFolderSearch& operator=(const TFolderSearch&) = delete;

    bool Found() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Next(WIN32_FIND_DATAA& found) { return ::FindNextFileA(handle_, &found) != 0; }

private:
    HANDLE handle_;
};

}  // namespace

bool FolderExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(FolderName(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRealFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(FolderName(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsRegularFileItself(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The read-only attribute is what Windows has of POSIX's write permission
// bits. Access control lists are left to the open itself: asking the system
// by opening for writing would fail on a file the caller holds unshared.
bool WritePermitted(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

void MakeFolder(const std::string& path) {
    if (!::CreateDirectoryA(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        throw EFOpenError("Cannot make folder \"" + path + "\". " + Reason());
    if (!FolderExists(path)) throw EFOpenError("Cannot make folder \"" + path + "\". A file of that name is there");
}

void FlushFolder(const std::string&) {}

void RenameFileDurably(const std::string& from, const std::string& to) {
    if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw EWriteError("Renaming \"" + from + "\" to \"" + to + "\" failed: " + Reason());
}

void RenameFileNewDurably(const std::string& from, const std::string& to) {
    if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        throw EWriteError("Renaming \"" + from + "\" to \"" + to + "\" failed: " + Reason());
}

void DeleteFileDurably(const std::string& path) {
    if (!::DeleteFileA(path.c_str())) throw EWriteError("Removing \"" + path + "\" failed: " + Reason());
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    const std::string folder = FolderName(path);
    const char last = folder.back();
    WIN32_FIND_DATAA found{};
    TFolderSearch search(folder + (last == '\\' || last == '/' || last == ':' ? "*" : "\\*"), found);
    if (!search.Found()) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (search.Next(found));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace gta3

#endif  // defined(_WIN32)
