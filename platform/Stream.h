// Seekable byte streams over files and memory.
//
// Read() gives what is there: fewer bytes at the end of the data, never an
// error for that. WriteBuffer() and CopyFrom() raise EWriteError unless every
// byte is taken. A file that cannot be opened raises EFOpenError naming the
// path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gta3 {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to `count` bytes at the position; returns how many were read.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to `count` bytes at the position; returns how many were taken.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; returns the new position. A target before the
    // start leaves the position where it was and returns -1.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }

    // Writes all `count` bytes or raises EWriteError.
    void WriteBuffer(const void* buffer, int64_t count);
    // Reads all `count` bytes or raises EReadError.
    void ReadBuffer(void* buffer, int64_t count);
    // Copies `count` bytes from `source`'s position to this stream's position;
    // raises unless every byte is read and written. Returns `count`.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Reads up to `count` bytes at `position` as Read() would there, and
    // returns how many were read; the stream's position is left unchanged. A
    // position before the start, or one the stream cannot seek to, reads
    // nothing. This form seeks there, reads and seeks back; streams that can
    // read in place do so.
    virtual int64_t ReadAt(int64_t position, void* buffer, int64_t count);
    // Writes up to `count` bytes at `position` as Write() would there, and
    // returns how many were taken; the position is left unchanged, as with
    // ReadAt. A position before the start takes nothing.
    virtual int64_t WriteAt(int64_t position, const void* buffer, int64_t count);

    // Puts what was written on stable storage; raises EWriteError when that
    // fails. Streams in memory have nothing to do.
    virtual void Flush() {}
    // Lets go of what the stream holds, telling a failure (a file whose
    // written bytes may not have reached the disk raises EWriteError). Reads
    // and writes after it fail. Streams in memory hold nothing to let go.
    virtual void Close() {}

    // The file under the stream, told apart from every other file on the
    // machine: device and inode (volume serial number and file index on
    // Windows). None for streams that are no file.
    struct TFileKey {
        uint64_t device = 0, inode = 0;
        bool operator==(const TFileKey&) const = default;
    };
    virtual std::optional<TFileKey> FileKey() const { return std::nullopt; }

protected:
    // Seek for a stream that keeps its position in `position`.
    int64_t MovePosition(int64_t& position, int64_t offset, TSeekOrigin origin);
};

// A growable stream in memory. Writing past the end extends it.
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;

    void Clear();
    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t>& Data() { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// Reads another stream from a position of its own, through that stream's
// ReadAt: moving costs nothing and the other stream's position is never
// touched. With a window size above zero, reads are served from a window of
// that many bytes read in one go, so that many small reads close together
// cost one read underneath (reads of a window's size or more go straight
// through); the stream underneath must then not change while this one is in
// use. Writes take nothing.
class TReadCursor final : public TStream {
public:
    TReadCursor(TStream& source, int64_t position = 0, int64_t windowSize = 0);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return source_.Size(); }
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;

private:
    void Fill(int64_t position);

    TStream& source_;
    int64_t position_;
    std::vector<uint8_t> window_;
    int64_t windowStart_ = 0;
    int64_t windowLength_ = 0;
    bool windowAtEnd_ = false;  // the source ends where the window does
};

// The three ways the tool opens files. Sharing is approximated on POSIX with
// non-blocking advisory locks (flock): an unshared open takes an exclusive
// lock, the shared-read open a shared one, and a conflicting lock makes the
// open fail at once.
// On Windows they are the system's share modes.
enum class TFileMode {
    ReadWriteExclusive,  // read and write; no other open succeeds meanwhile
    ReadDenyWrite,       // read; others may read but not write
    ReadExclusive,       // read; no other open succeeds meanwhile
    Create,              // create or empty the file; read and write, unshared.
                         // The file is emptied only once it is held: an open
                         // that fails leaves it as it was.
    CreateNew,           // make a new file under exactly this name (no other
                         // letter case looked for); read and write, unshared.
                         // Fails when anything of that name is there, a link
                         // included (which is never followed).
};

class TFileStream final : public TStream {
public:
    // `path` may be written the Windows way (see HostPath).
    TFileStream(const std::string& path, TFileMode mode);
    // The file `name` (relative, written the Windows way) beneath the folder
    // `root`: no component of it, links followed, may lead out of `root`'s
    // real path. A link that stays beneath is followed; one that leads out
    // raises EFOpenError with TOpenFailure::Outside. Linux: openat2 with
    // RESOLVE_BENEATH, else a walk with O_NOFOLLOW per component; Windows:
    // the opened handle's final path must lie under `root`'s.
    TFileStream(const std::string& root, const std::string& name, TFileMode mode);
    // Closes the file if Close() has not; a failure then goes unseen.
    ~TFileStream() override;

    // Closes the file; raises EWriteError when the system reports a failure
    // (data written may not have reached the disk). Reads and writes after it
    // fail.
    void Close() override;
    // The file's data, and its length, on stable storage (fdatasync where
    // the system has it, else fsync).
    void Flush() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // One positional read or write (pread, pwrite; an OVERLAPPED offset on
    // Windows) where the file allows it.
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;
    int64_t WriteAt(int64_t position, const void* buffer, int64_t count) override;

    const std::string& FileName() const { return fileName_; }

    // What tells this file's content apart from another's without reading
    // it: device, inode, size and modification time, as they were when the
    // file was opened.
    // On Windows: volume serial number, file index, size and last write time.
    struct TIdentity {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedNs = 0;
        bool operator==(const TIdentity&) const = default;
    };
    const TIdentity& Identity() const { return identity_; }
    std::optional<TFileKey> FileKey() const override { return TFileKey{identity_.device, identity_.inode}; }

private:
    // Opens JoinPath(root, name); confined beneath `root` when `beneath`.
    void OpenFile(const std::string& root, const std::string& name, TFileMode mode, bool beneath);

#if defined(_WIN32)
    void* handle_ = nullptr;  // HANDLE; none once closed
    // Every read and write goes by offset, which moves the system's file
    // pointer too; so the stream's position is kept here.
    int64_t position_ = 0;
#else
    int fd_ = -1;
#endif
    std::string fileName_;
    TIdentity identity_;
};

// The identity of the file at `path` (written the Windows way, as for
// TFileStream) without opening it; none when there is no such file.
std::optional<TFileStream::TIdentity> FileIdentity(const std::string& path);

}  // namespace gta3
