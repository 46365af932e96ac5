#include "Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#endif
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
    const bool missing = error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
    throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". " + std::strerror(error),
                      readOnly  ? TOpenFailure::ReadOnly
                      : missing ? TOpenFailure::Missing
                                : TOpenFailure::Other);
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

[[noreturn]] void ThrowOutside(const std::string& path) {
    throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\": it leads outside the game folder",
                      TOpenFailure::Outside);
}

// A descriptor closed when it goes.
class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    ~TDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The components of a host path relative to a folder ("" and "." left out).
void PushComponents(const std::string& path, std::vector<std::string>& out) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    // `out` is a stack: the next component to take is at its back.
    out.insert(out.end(), parts.rbegin(), parts.rend());
}

// Resolves `relative` beneath the folder `rootReal` (a real path) one
// component at a time, each opened with O_NOFOLLOW from the folder before
// it: a link is read and its target walked in its place, an absolute one
// only when it names a place under `rootReal`; ".." never climbs above the
// root. Opens the last component with `flags`. Gives -1 with errno set,
// EXDEV when the name leads outside.
int WalkBeneath(const std::string& rootReal, const std::string& relative, int flags, mode_t mode) {
    std::vector<TDescriptor> folders;
    folders.emplace_back(::open(rootReal.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folders.back().Get() < 0) return -1;
    std::vector<std::string> pending;
    PushComponents(relative, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == "..") {
            if (folders.size() == 1) {
                errno = EXDEV;
                return -1;
            }
            folders.pop_back();
            continue;
        }
        const int at = folders.back().Get();
        struct stat info {};
        if (::fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && pending.empty() && (flags & O_CREAT) != 0)
                return ::openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
            return -1;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > 40) {
                errno = ELOOP;
                return -1;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(at, part.c_str(), target.data(), target.size());
            if (length < 0) return -1;
            target.resize(static_cast<size_t>(length));
            if (!target.empty() && target[0] == '/') {
                // Absolute: only a place under the root, walked from the root.
                if (target.compare(0, rootReal.size(), rootReal) != 0 ||
                    (target.size() > rootReal.size() && target[rootReal.size()] != '/' && rootReal != "/")) {
                    errno = EXDEV;
                    return -1;
                }
                folders.resize(1);
                target.erase(0, rootReal.size());
            }
            PushComponents(target, pending);
            continue;
        }
        if (pending.empty()) return ::openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        TDescriptor next(::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) return -1;
        folders.push_back(std::move(next));
    }
    // The name was the root itself (or came back to it): a folder, refused
    // as such by the caller.
    return ::openat(folders.back().Get(), ".", (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
}

// openat2 with RESOLVE_BENEATH where the kernel has it: one call, no race
// with a link swapped in meanwhile. It refuses every absolute link, also
// one that names a place under the root, and /proc's magic links: those
// (EXDEV, ELOOP) are walked again by WalkBeneath, which allows the first.
int OpenBeneath(const std::string& rootReal, const std::string& relative, int flags, mode_t mode) {
#if defined(__linux__) && defined(SYS_openat2)
    TDescriptor root(::open(rootReal.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) return -1;
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root.Get(), relative.empty() ? "." : relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS && errno != EXDEV && errno != ELOOP && errno != EPERM && errno != EINVAL && errno != EAGAIN)
        return -1;
#endif
    return WalkBeneath(rootReal, relative, flags, mode);
}

int OpenFlags(TFileMode mode) {
    int flags = O_RDONLY;
    if (mode == TFileMode::ReadWriteExclusive) flags = O_RDWR;
    // Emptied below, once the lock is held.
    if (mode == TFileMode::Create) flags = O_RDWR | O_CREAT;
    if (mode == TFileMode::CreateNew) flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    // Opening a FIFO or a device must not wait for the other end: what is
    // not a regular file is refused below, and a regular one gets blocking
    // reads and writes back.
    return flags | O_NONBLOCK;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : fileName_(path) { OpenFile("", path, mode, false); }

TFileStream::TFileStream(const std::string& root, const std::string& name, TFileMode mode)
    : fileName_(JoinPath(root, name)) {
    OpenFile(root, name, mode, true);
}

void TFileStream::OpenFile(const std::string& root, const std::string& name, TFileMode mode, bool beneath) {
    const std::string path = fileName_;
    const int flags = OpenFlags(mode);
    if (beneath) {
        // The name as the case-blind lookup finds it, then opened from the
        // root's real path without leaving it.
        char* real = ::realpath(HostPath(root.empty() ? "." : root).c_str(), nullptr);
        if (real == nullptr) ThrowOpenFailure(path, errno, mode == TFileMode::ReadWriteExclusive);
        const std::string rootReal = real;
        ::free(real);
        fd_ = OpenBeneath(rootReal, HostPathUnder(root, name), flags, 0666);
        if (fd_ < 0 && errno == EXDEV) ThrowOutside(path);
    } else {
        // A file that opens as written is the one HostPath names, so the search
        // for other spellings is needed only when it does not (or when creating,
        // where opening makes the file). A new file is made under its own name
        // only.
        if (mode != TFileMode::Create) fd_ = ::open(PathAsWritten(path).c_str(), flags | O_CLOEXEC, 0666);
        if (fd_ < 0 && mode != TFileMode::CreateNew) fd_ = ::open(HostPath(path).c_str(), flags | O_CLOEXEC, 0666);
    }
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
