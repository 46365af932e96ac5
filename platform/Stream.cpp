#include "Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Exception.h"
#include "Paths.h"

namespace gta3 {

int64_t TStream::Size() {
    const int64_t here = Position();
    const int64_t end = Seek(0, TSeekOrigin::End);
    Seek(here, TSeekOrigin::Beginning);
    return end;
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

// Every stream that calls this has a Size of its own (the default Size seeks).
int64_t TStream::MovePosition(int64_t& position, int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = position;
    if (origin == TSeekOrigin::End) base = Size();
    const int64_t target = base + offset;
    if (target < 0) return -1;
    position = target;
    return target;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    constexpr int64_t kChunk = 64 * 1024;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(std::max<int64_t>(count, 0), kChunk)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t TStream::ReadAt(int64_t position, void* buffer, int64_t count) {
    if (position < 0) return 0;
    const int64_t here = Position();
    if (Seek(position, TSeekOrigin::Beginning) != position) return 0;
    const int64_t n = std::max<int64_t>(Read(buffer, count), 0);
    Seek(here, TSeekOrigin::Beginning);
    return n;
}

int64_t TStream::WriteAt(int64_t position, const void* buffer, int64_t count) {
    if (position < 0) return 0;
    const int64_t here = Position();
    if (Seek(position, TSeekOrigin::Beginning) != position) return 0;
    const int64_t n = std::max<int64_t>(Write(buffer, count), 0);
    Seek(here, TSeekOrigin::Beginning);
    return n;
}

// ---------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t n = ReadAt(position_, buffer, count);
    position_ += n;
    return n;
}

int64_t TMemoryStream::ReadAt(int64_t position, void* buffer, int64_t count) {
    const int64_t size = Size();
    if (count <= 0 || position < 0 || position >= size) return 0;
    const int64_t n = std::min(count, size - position);
    std::memcpy(buffer, data_.data() + position, static_cast<size_t>(n));
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    if (end > Size()) data_.resize(static_cast<size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    return MovePosition(position_, offset, origin);
}

void TMemoryStream::Clear() {
    data_.clear();
    position_ = 0;
}

// ---------------------------------------------------------------------------

TReadCursor::TReadCursor(TStream& source, int64_t position, int64_t windowSize)
    : source_(source), position_(position < 0 ? 0 : position),
      window_(static_cast<size_t>(std::max<int64_t>(windowSize, 0))) {}

int64_t TReadCursor::Read(void* buffer, int64_t count) {
    const int64_t n = ReadAt(position_, buffer, count);
    position_ += n;
    return n;
}

int64_t TReadCursor::Write(const void*, int64_t) { return 0; }

int64_t TReadCursor::Seek(int64_t offset, TSeekOrigin origin) {
    return MovePosition(position_, offset, origin);
}

int64_t TReadCursor::ReadAt(int64_t position, void* buffer, int64_t count) {
    if (count <= 0 || position < 0) return 0;
    const auto windowSize = static_cast<int64_t>(window_.size());
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t at = position + done;
        const int64_t windowEnd = windowStart_ + windowLength_;
        if (at >= windowStart_ && at < windowEnd) {
            const int64_t n = std::min(count - done, windowEnd - at);
            std::memcpy(out + done, window_.data() + (at - windowStart_), static_cast<size_t>(n));
            done += n;
            continue;
        }
        if (windowAtEnd_ && at >= windowEnd) break;
        if (count - done >= windowSize)
            return done + std::max<int64_t>(source_.ReadAt(at, out + done, count - done), 0);
        Fill(at);
        if (windowLength_ == 0) break;
    }
    return done;
}

void TReadCursor::Fill(int64_t position) {
    // Left empty if the read raises.
    windowStart_ = position;
    windowLength_ = 0;
    windowAtEnd_ = false;
    const auto windowSize = static_cast<int64_t>(window_.size());
    windowLength_ = std::clamp<int64_t>(source_.ReadAt(position, window_.data(), windowSize), 0, windowSize);
    windowAtEnd_ = windowLength_ < windowSize;
}

// ---------------------------------------------------------------------------
// TFileStream on POSIX; the Windows form is in FileStreamWindows.cpp.
#if !defined(_WIN32)

namespace {

[[noreturn]] void ThrowOpenError(const std::string& path, int error, bool writing = false) {
    const bool readOnly = writing && (error == EACCES || error == EROFS || error == EPERM);
    throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". " + std::strerror(error),
                      readOnly ? TOpenFailure::ReadOnly : TOpenFailure::Other);
}

[[noreturn]] void ThrowNotRegular(const std::string& path) {
    throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". It is not a regular file", TOpenFailure::NotRegularFile);
}

// An open of `path` failed with `error`: a socket or a folder there (which
// the system refuses to open) is told as what it is, as for a FIFO.
[[noreturn]] void ThrowOpenFailure(const std::string& path, int error, bool writing) {
    struct stat node {};
    if (::stat(HostPath(path).c_str(), &node) == 0 && !S_ISREG(node.st_mode)) ThrowNotRegular(path);
    ThrowOpenError(path, error, writing);
}

// The file's bytes and what reading them back needs (its length) on stable
// storage. fdatasync leaves out the times, which nothing depends on; a patch
// run writes in place, so that spares the file system a journal commit.
int SyncData(int fd) {
#if defined(__linux__)
    return ::fdatasync(fd);
#else
    return ::fsync(fd);
#endif
}

TFileStream::TIdentity IdentityOf(const struct stat& info) {
    TFileStream::TIdentity identity;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : fileName_(path) {
    int flags = O_RDONLY;
    if (mode == TFileMode::ReadWriteExclusive) flags = O_RDWR;
    // Emptied below, once the lock is held.
    if (mode == TFileMode::Create) flags = O_RDWR | O_CREAT;
    if (mode == TFileMode::CreateNew) flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    // Opening a FIFO or a device must not wait for the other end: what is
    // not a regular file is refused below, and a regular one gets blocking
    // reads and writes back.
    flags |= O_NONBLOCK;
    // A file that opens as written is the one HostPath names, so the search
    // for other spellings is needed only when it does not (or when creating,
    // where opening makes the file). A new file is made under its own name
    // only.
    if (mode != TFileMode::Create) fd_ = ::open(PathAsWritten(path).c_str(), flags | O_CLOEXEC, 0666);
    if (fd_ < 0 && mode != TFileMode::CreateNew) fd_ = ::open(HostPath(path).c_str(), flags | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowOpenFailure(path, errno, mode == TFileMode::ReadWriteExclusive);

    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        ::close(fd_);
        ThrowOpenError(path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        ThrowNotRegular(path);
    }
    const int status = ::fcntl(fd_, F_GETFL);
    if (status < 0 || ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd_);
        ThrowOpenError(path, error);
    }
    // A file without any write permission is read-only, also for root (as the
    // read-only attribute is for every user on Windows).
    const bool writing = mode == TFileMode::ReadWriteExclusive;
    if (writing && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(fd_);
        ThrowOpenError(path, EACCES, true);
    }
    identity_ = IdentityOf(info);
    const int lock = (mode == TFileMode::ReadDenyWrite ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (::flock(fd_, lock) != 0) {
        const int error = errno;
        ::close(fd_);
        if (error == EWOULDBLOCK)
            throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". It is in use by another program",
                              TOpenFailure::InUse);
        ThrowOpenError(path, error);
    }
    if (mode == TFileMode::Create && info.st_size != 0 && ::ftruncate(fd_, 0) != 0) {
        const int error = errno;
        ::close(fd_);
        ThrowOpenError(path, error);
    }
    if (mode == TFileMode::Create) identity_.size = 0;
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Close() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        throw EWriteError("Closing \"" + fileName_ + "\" failed: " + std::strerror(errno));
}

void TFileStream::Flush() {
    if (fd_ < 0) throw EWriteError("Flushing \"" + fileName_ + "\" failed: the file is closed");
    while (SyncData(fd_) != 0) {
        if (errno == EINTR) continue;
        throw EWriteError("Flushing \"" + fileName_ + "\" failed: " + std::strerror(errno));
    }
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EReadError(std::string("Stream read error: ") + std::strerror(errno));
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::ReadAt(int64_t position, void* buffer, int64_t count) {
    if (position < 0) return 0;
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), position + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Not a file that reads in place (a pipe, say): as a seek would.
            if (errno == ESPIPE && done == 0) return TStream::ReadAt(position, buffer, count);
            throw EReadError(std::string("Stream read error: ") + std::strerror(errno));
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::WriteAt(int64_t position, const void* buffer, int64_t count) {
    if (position < 0) return 0;
    int64_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), position + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ESPIPE && done == 0) return TStream::WriteAt(position, buffer, count);
            break;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END;
    const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t TFileStream::Size() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return 0;
    return static_cast<int64_t>(info.st_size);
}

std::optional<TFileStream::TIdentity> FileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(PathAsWritten(path).c_str(), &info) != 0 && ::stat(HostPath(path).c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOf(info);
}

#endif  // !defined(_WIN32)

}  // namespace gta3
