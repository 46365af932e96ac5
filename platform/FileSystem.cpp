// POSIX implementation; the Windows form of the folder and file operations
// is in FileSystemWindows.cpp.
#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Exception.h"
#include "Paths.h"

namespace gta3 {

#if !defined(_WIN32)
namespace {

// Reads errno at the moment of the call, so a helper that cleans up after a failed system call has
// to put errno back before returning.
std::string Reason() { return std::strerror(errno); }

// fsync of a folder: makes the entries made, renamed or removed in it durable.
bool SyncFolder(const std::string& hostPath) {
    // An empty path means the current folder; O_DIRECTORY makes the open fail on anything that is
    // not a folder.
    const int fd = ::open(hostPath.empty() ? "." : hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result = 0;
    // A signal may interrupt fsync, so EINTR tries again; any other error ends the loop.
    while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    // close may overwrite errno, and callers build their message from it through Reason after this
    // returns.
    const int error = errno;
    ::close(fd);
    errno = error;
    return result == 0;
}

// Expects a path already in host form, split by "/" alone: "a/b" gives "a", "/a" gives "/", and
// "a" gives ".".
std::string HostParent(const std::string& hostPath) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

}  // namespace
#endif  // !defined(_WIN32)

std::string ParentFolder(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return ".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

#if !defined(_WIN32)
bool FolderExists(const std::string& path) {
    struct stat info {};
    return ::stat(HostPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat does not follow a link in the last component. HostPath has dropped any trailing separator,
// which would otherwise make the system follow that link.
bool IsRealFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(HostPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFileItself(const std::string& path) {
    struct stat info {};
    return ::lstat(PathAsWritten(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool WritePermitted(const std::string& path) {
    const std::string host = HostPath(path);
    struct stat info {};
    if (::stat(host.c_str(), &info) != 0) return false;
    // The mode bits are tested as well because access alone grants root writing even to a file
    // without a write bit.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access(host.c_str(), W_OK) == 0;
}

void MakeFolder(const std::string& path) {
    const std::string host = HostPath(path);
    if (::mkdir(host.c_str(), 0777) != 0 && errno != EEXIST)
        throw EFOpenError("Cannot make folder \"" + path + "\". " + Reason());
    // EEXIST also comes back when a file holds the name, so what is there must be looked at.
    if (!FolderExists(path)) throw EFOpenError("Cannot make folder \"" + path + "\". A file of that name is there");
    if (!SyncFolder(host) || !SyncFolder(HostParent(host)))
        throw EFOpenError("Cannot flush folder \"" + path + "\". " + Reason());
}

void FlushFolder(const std::string& path) {
    if (!SyncFolder(HostPath(path))) throw EWriteError("Flushing folder \"" + path + "\" failed: " + Reason());
}

void RenameFileDurably(const std::string& from, const std::string& to) {
    const std::string hostFrom = HostPath(from);
    // HostPath may settle on an entry in other letter case: with only "SAVE.DAT" on disk, renaming
    // to "Save.dat" replaces "SAVE.DAT" and keeps that spelling.
    const std::string target = HostPath(to);
    if (::rename(hostFrom.c_str(), target.c_str()) != 0)
        throw EWriteError("Renaming \"" + from + "\" to \"" + to + "\" failed: " + Reason());
    // The rename has already happened when this throws; only its durability is in doubt.
    if (!SyncFolder(HostParent(target)) || !SyncFolder(HostParent(hostFrom)))
        throw EWriteError("Flushing the folders of \"" + to + "\" failed: " + Reason());
}

// renameat2 with RENAME_NOREPLACE where the file system has it; else a
// hard link, which never replaces either, and the old name removed.
void RenameFileNewDurably(const std::string& from, const std::string& to) {
    const std::string hostFrom = HostPath(from);
    // Taken as spelled, so only an entry of exactly this name blocks the rename.
    const std::string target = PathAsWritten(to);
    bool renamed = false;
#if defined(RENAME_NOREPLACE)
    renamed = ::renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    // Only these two errors lead to the link fallback; others, such as EEXIST for a taken name,
    // raise here.
    if (!renamed && errno != EINVAL && errno != ENOSYS)
        throw EWriteError("Renaming \"" + from + "\" to \"" + to + "\" failed: " + Reason());
#endif
    if (!renamed) {
        // The old name goes only after the link succeeded, so the file keeps at least one name
        // throughout.
        if (::link(hostFrom.c_str(), target.c_str()) != 0 || ::unlink(hostFrom.c_str()) != 0)
            throw EWriteError("Renaming \"" + from + "\" to \"" + to + "\" failed: " + Reason());
    }
    if (!SyncFolder(HostParent(target)) || !SyncFolder(HostParent(hostFrom)))
        throw EWriteError("Flushing the folders of \"" + to + "\" failed: " + Reason());
}

void DeleteFileDurably(const std::string& path) {
    const std::string host = HostPath(path);
    if (::unlink(host.c_str()) != 0) throw EWriteError("Removing \"" + path + "\" failed: " + Reason());
    if (!SyncFolder(HostParent(host))) throw EWriteError("Flushing the folder of \"" + path + "\" failed: " + Reason());
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(HostPath(path).c_str());
    // Every failure to open gives an empty list, not just a missing folder.
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}
#endif  // !defined(_WIN32)

TFileSystem& DiskFileSystem() {
    // Built on the first call and shared by all callers, who must not delete it.
    static TFileSystem disk;
    return disk;
}

}  // namespace gta3
