/*
 * Routes all stream calls to an inner stream chosen once, in the constructor: a file stream for a
 * regular file, a memory stream for everything else. A device or pipe is opened at construction,
 * so a refusal comes before any output is produced, but it receives its bytes only in Close.
 * Destroying the object without Close releases the descriptor and drops the gathered bytes.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Exception.h"
#include "Paths.h"

namespace gta3 {

namespace {

#if !defined(_WIN32)
// Opens the character device or pipe `path` for writing only: never
// created, locked or emptied. A pipe nobody reads from is refused at once,
// never waited on.
int OpenDevice(const std::string& path) {
    // O_NONBLOCK makes opening a pipe without a reader fail with ENXIO instead of waiting;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(HostPath(path).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENXIO)
        throw EFOpenError("Cannot open file \"" + path + "\". It is not a regular file, and no program reads from it",
                          TOpenFailure::NotRegularFile);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    // Back to blocking mode, so that later writes wait for a slow reader rather than fail with
    // EAGAIN.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(error));
    }
    return fd;
}

void WriteToDevice(int fd, const std::string& path, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrives before any byte is written only means trying again; a short write
        // moves done on and the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EWriteError("Writing \"" + path + "\" failed: " + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}
#endif

}  // namespace

bool TOutputFile::IsStandardOutput(const std::string& path) {
    if (path == "-") return true;
#if defined(_WIN32)
    return false;
#else
    // Comparing device and inode also matches a regular file that standard output is redirected
    // to.
    struct stat named {}, out {};
    return ::stat(HostPath(path).c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
#endif
}

bool TOutputFile::IsStream(const std::string& path) {
    if (IsStandardOutput(path)) return true;
#if defined(_WIN32)
    return false;
#else
    // A pipe too: /dev/stdout of a command whose output is piped.
    struct stat info {};
    return ::stat(HostPath(path).c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode));
#endif
}

TOutputFile::TOutputFile(const std::string& path) : path_(path), stream_(IsStream(path)) {
    if (!stream_) {
        inner_ = std::make_unique<TFileStream>(path, TFileMode::Create);
        return;
    }
#if !defined(_WIN32)
    if (!IsStandardOutput(path)) device_ = OpenDevice(path);
#endif
    inner_ = std::make_unique<TMemoryStream>();
}

TOutputFile::~TOutputFile() {
#if !defined(_WIN32)
    if (device_ >= 0) ::close(device_);
#endif
}

void TOutputFile::Close() {
    if (!stream_) {
        static_cast<TFileStream&>(*inner_).Close();
        return;
    }
    const std::vector<uint8_t>& bytes = static_cast<TMemoryStream&>(*inner_).Data();
    if (IsStandardOutput(path_)) {
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
        // fwrite may only fill the stdio buffer, so a full disk can first show at the flush.
        if (std::fflush(stdout) != 0 || !written) throw EWriteError("Writing to standard output failed");
        return;
    }
#if !defined(_WIN32)
    WriteToDevice(device_, path_, bytes);
    // Cleared before closing so that the destructor does not close the descriptor again when the
    // throw below happens. If WriteToDevice throws, device_ is still set and the destructor closes
    // it.
    const int fd = std::exchange(device_, -1);
    if (::close(fd) != 0) throw EWriteError("Writing \"" + path_ + "\" failed: " + std::strerror(errno));
#endif
}

}  // namespace gta3
