// Folder and file operations besides streams, each one durable where the
// name says so: on return the change is on stable storage (the folder that
// holds it flushed too). Paths may be written the Windows way, as for
// TFileStream (see HostPath).
//
// TFileSystem bundles them with opening streams and the looks at names that
// decide what a run opens, so that a run can be handed another
// implementation: tests put one in front of the disk that fails chosen
// operations, or one that takes names as Windows does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Paths.h"
#include "Stream.h"

namespace gta3 {

// Makes the folder `path` if it is not there (its parent must be), and
// flushes it and its parent. Raises EFOpenError when that fails or `path`
// is a file.
void MakeFolder(const std::string& path);
// Flushes the folder `path`: entries made, renamed or removed in it stay.
void FlushFolder(const std::string& path);
// Renames `from` to `to`, replacing a file there, and flushes the folders of
// both. Raises EWriteError.
void RenameFileDurably(const std::string& from, const std::string& to);
// Renames `from` to `to` where nothing of the name `to` may be (a link
// there is not followed, nor replaced), and flushes the folders of both.
// Raises EWriteError, also when `to` is taken.
void RenameFileNewDurably(const std::string& from, const std::string& to);
// Removes the file `path` and flushes its folder. Raises EWriteError.
void DeleteFileDurably(const std::string& path);
// The names in folder `path` ("." and ".." left out), in byte order; empty
// when there is no such folder.
std::vector<std::string> ListFolder(const std::string& path);
bool FolderExists(const std::string& path);
// True when `path` is a folder itself: not a symbolic link to one (nor, on
// Windows, a reparse point such as a junction).
bool IsRealFolder(const std::string& path);
// True when `path`, spelled exactly as written (no other letter case looked
// for), is a regular file itself: not a link, folder, device or pipe.
bool IsRegularFileItself(const std::string& path);
// True when the file `path` may be opened for writing: it has a write
// permission bit (as TFileStream asks) and the system grants writing.
bool WritePermitted(const std::string& path);
// The folder part of `path`: up to its last "\" or "/", or "." without one.
std::string ParentFolder(const std::string& path);

class TFileSystem {
public:
    virtual ~TFileSystem() = default;
    virtual std::unique_ptr<TStream> Open(const std::string& path, TFileMode mode) {
        return std::make_unique<TFileStream>(path, mode);
    }
    // `name` opened beneath the folder `root`, never through a link that
    // leads out of it (see TFileStream).
    virtual std::unique_ptr<TStream> OpenBeneath(const std::string& root, const std::string& name, TFileMode mode) {
        return std::make_unique<TFileStream>(root, name, mode);
    }
    // The identity of the file at `path` without opening it; none when
    // there is no such file.
    virtual std::optional<TFileStream::TIdentity> Identity(const std::string& path) { return FileIdentity(path); }
    virtual void MakeFolder(const std::string& path) { gta3::MakeFolder(path); }
    virtual void RenameDurably(const std::string& from, const std::string& to) { RenameFileDurably(from, to); }
    virtual void RenameNewDurably(const std::string& from, const std::string& to) { RenameFileNewDurably(from, to); }
    virtual void DeleteDurably(const std::string& path) { DeleteFileDurably(path); }
    virtual std::vector<std::string> List(const std::string& path) { return ListFolder(path); }
    // Looks at names without opening anything (see Paths.h and above).
    virtual std::string NameOnDisk(const std::string& base, const std::string& name) {
        return gta3::NameOnDisk(base, name);
    }
    virtual bool NonFolderExists(const std::string& path) { return gta3::NonFolderExists(path); }
    virtual bool FolderExists(const std::string& path) { return gta3::FolderExists(path); }
    virtual bool IsRealFolder(const std::string& path) { return gta3::IsRealFolder(path); }
    virtual bool IsRegularFileItself(const std::string& path) { return gta3::IsRegularFileItself(path); }
    virtual bool FileExists(const std::string& path) { return gta3::FileExists(path); }
    virtual bool WritePermitted(const std::string& path) { return gta3::WritePermitted(path); }
};

// The disk itself; it holds no state.
TFileSystem& DiskFileSystem();

}  // namespace gta3
