/*
 * Passes file operations on to an inner file system and makes one chosen operation fail. Each
 * counted call first goes through Fails, which advances the counters; Step turns a failure into an
 * exception, while the other callers turn it into a short write or an empty answer. Opened streams
 * are wrapped too and report to the same FaultyFileSystem, so stream and folder operations share
 * one sequence. The streams keep a reference to it, so it must outlive them.
 */
#include "FaultyFileSystem.h"

#include "Exception.h"

namespace gta3::test {

namespace {

class FaultyStream final : public TStream {
public:
    FaultyStream(FaultyFileSystem& fs, std::unique_ptr<TStream> inner) : fs_(fs), inner_(std::move(inner)) {}
    int64_t Read(void* buffer, int64_t count) override {
        Step(FsOp::Read);
        return inner_->Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override {
        // A failed write does not raise: half the bytes, rounded down, go to the inner stream (7
        // become 3, 1 becomes 0), and a caller notices only by comparing the returned count.
        return inner_->Write(buffer, fs_.Fails(FsOp::Write) ? count / 2 : count);
    }
    // Seek and Size are not counted, so adding such calls does not shift which operation fails.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_->Seek(offset, origin); }
    int64_t Size() override { return inner_->Size(); }
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) override {
        Step(FsOp::Read);
        return inner_->ReadAt(position, buffer, count);
    }
    int64_t WriteAt(int64_t position, const void* buffer, int64_t count) override {
        return inner_->WriteAt(position, buffer, fs_.Fails(FsOp::Write) ? count / 2 : count);
    }
    void Flush() override {
        Step(FsOp::Flush);
        inner_->Flush();
    }
    void Close() override {
        // Raises before the inner stream is closed, so after a failure here it has not had its
        // Close call.
        Step(FsOp::Close);
        inner_->Close();
    }
    std::optional<TFileKey> FileKey() const override {
        if (fs_.Fails(FsOp::FileKey)) return std::nullopt;
        return inner_->FileKey();
    }

private:
    void Step(FsOp op) {
        // The same exception type serves for every kind, reads included; the text tells them
        // apart.
        if (fs_.Fails(op)) throw EWriteError(std::string("injected ") + FsOpName(op) + " failure");
    }

    FaultyFileSystem& fs_;
    std::unique_ptr<TStream> inner_;
};

}  // namespace

const char* FsOpName(FsOp op) {
    switch (op) {
    case FsOp::Open: return "open";
    case FsOp::Read: return "read";
    case FsOp::Write: return "write";
    case FsOp::Flush: return "flush";
    case FsOp::MakeFolder: return "folder flush";
    case FsOp::Rename: return "rename";
    case FsOp::Remove: return "remove";
    case FsOp::Identity: return "identity";
    case FsOp::FileKey: return "file key";
    case FsOp::List: return "list";
    case FsOp::Look: return "look";
    case FsOp::Close: return "close";
    // Count is the size of the per-kind array, not an operation.
    case FsOp::Count: break;
    }
    return "?";
}

bool FaultyFileSystem::Fails(FsOp op) {
    ++perKind_[static_cast<size_t>(op)];
    // Counted before comparing, so the first operation is number 1 and a `failAt_` of 0 never
    // matches. Equality makes the failure happen once: with 3, operations 1 and 2 pass, 3 fails
    // and 4 passes again.
    if (++count_ != failAt_) return false;
    failed_ = op;
    return true;
}

void FaultyFileSystem::Step(FsOp op) {
    if (Fails(op)) throw EWriteError(std::string("injected ") + FsOpName(op) + " failure");
}

std::unique_ptr<TStream> FaultyFileSystem::Open(const std::string& path, TFileMode mode) {
    // Comes before the inner call, so a failed open has not touched the inner file system. The
    // same order holds for the folder, rename and removal calls below.
    Step(FsOp::Open);
    return std::make_unique<FaultyStream>(*this, inner_.Open(path, mode));
}

std::unique_ptr<TStream> FaultyFileSystem::OpenBeneath(const std::string& root, const std::string& name, TFileMode mode) {
    Step(FsOp::Open);
    return std::make_unique<FaultyStream>(*this, inner_.OpenBeneath(root, name, mode));
}

std::optional<TFileStream::TIdentity> FaultyFileSystem::Identity(const std::string& path) {
    if (Fails(FsOp::Identity)) return std::nullopt;
    return inner_.Identity(path);
}

void FaultyFileSystem::MakeFolder(const std::string& path) {
    Step(FsOp::MakeFolder);
    inner_.MakeFolder(path);
}

void FaultyFileSystem::RenameDurably(const std::string& from, const std::string& to) {
    Step(FsOp::Rename);
    inner_.RenameDurably(from, to);
}

void FaultyFileSystem::RenameNewDurably(const std::string& from, const std::string& to) {
    Step(FsOp::Rename);
    inner_.RenameNewDurably(from, to);
}

void FaultyFileSystem::DeleteDurably(const std::string& path) {
    Step(FsOp::Remove);
    inner_.DeleteDurably(path);
}

std::vector<std::string> FaultyFileSystem::List(const std::string& path) {
    if (Fails(FsOp::List)) return {};
    return inner_.List(path);
}

std::string FaultyFileSystem::NameOnDisk(const std::string& base, const std::string& name) {
    // A failed look still has to give a name, so the given one comes back with backslashes:
    // "models/gta3.dir" becomes "models\gta3.dir".
    if (!Fails(FsOp::Look)) return inner_.NameOnDisk(base, name);
    std::string written = name;
    for (char& c : written)
        if (c == '/') c = '\\';
    return written;
}

bool FaultyFileSystem::NonFolderExists(const std::string& path) {
    // Fails stands first so that the look is counted each time; when it fails, the answer is false
    // and the inner file system is not asked.
    return !Fails(FsOp::Look) && inner_.NonFolderExists(path);
}

bool FaultyFileSystem::FolderExists(const std::string& path) { return !Fails(FsOp::Look) && inner_.FolderExists(path); }

bool FaultyFileSystem::IsRealFolder(const std::string& path) { return !Fails(FsOp::Look) && inner_.IsRealFolder(path); }

bool FaultyFileSystem::IsRegularFileItself(const std::string& path) {
    return !Fails(FsOp::Look) && inner_.IsRegularFileItself(path);
}

bool FaultyFileSystem::FileExists(const std::string& path) { return !Fails(FsOp::Look) && inner_.FileExists(path); }

bool FaultyFileSystem::WritePermitted(const std::string& path) {
    return !Fails(FsOp::Look) && inner_.WritePermitted(path);
}

}  // namespace gta3::test
