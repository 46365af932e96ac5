// A file system in front of another (the disk unless told) that fails the
// Nth of its operations, counting every kind together, so that a test can
// fail each step of a run or an undo in turn.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "Stream.h"

namespace gta3::test {

// What is counted. Opens, reads, flushes, folder flushes (MakeFolder),
// renames and removals raise when they fail; a failed write takes half its
// bytes. The looks fail as the system's own do when it cannot answer: an
// identity or file key is none, a folder lists empty, a name is not there
// (and NameOnDisk gives the name as written).
enum class FsOp { Open, Read, Write, Flush, MakeFolder, Rename, Remove, Identity, FileKey, List, Look, Close, Count };

const char* FsOpName(FsOp op);

class FaultyFileSystem final : public TFileSystem {
public:
    // `failAt`: the operation to fail, counting from 1; 0: none.
    explicit FaultyFileSystem(int failAt, TFileSystem& inner = DiskFileSystem()) : failAt_(failAt), inner_(inner) {}

    std::unique_ptr<TStream> Open(const std::string& path, TFileMode mode) override;
    std::unique_ptr<TStream> OpenBeneath(const std::string& root, const std::string& name, TFileMode mode) override;
    std::optional<TFileStream::TIdentity> Identity(const std::string& path) override;
    void MakeFolder(const std::string& path) override;
    void RenameDurably(const std::string& from, const std::string& to) override;
    void RenameNewDurably(const std::string& from, const std::string& to) override;
    void DeleteDurably(const std::string& path) override;
    std::vector<std::string> List(const std::string& path) override;
    std::string NameOnDisk(const std::string& base, const std::string& name) override;
    bool NonFolderExists(const std::string& path) override;
    bool FolderExists(const std::string& path) override;
    bool IsRealFolder(const std::string& path) override;
    bool IsRegularFileItself(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool WritePermitted(const std::string& path) override;

    // Operations so far, all kinds and of one kind.
    int Operations() const { return count_; }
    int Operations(FsOp op) const { return perKind_[static_cast<size_t>(op)]; }
    // The failure has happened.
    bool Fired() const { return failAt_ > 0 && count_ >= failAt_; }
    // The kind of the failed operation, once it has happened.
    std::optional<FsOp> FailedKind() const { return failed_; }

    // Counts one operation of kind `op`; true when it is the one to fail.
    bool Fails(FsOp op);

private:
    // Counts; raises EWriteError for the one to fail.
    void Step(FsOp op);

    int failAt_;
    TFileSystem& inner_;
    int count_ = 0;
    std::array<int, static_cast<size_t>(FsOp::Count)> perKind_{};
    std::optional<FsOp> failed_;
};

}  // namespace gta3::test
