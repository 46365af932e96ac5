// TFileStream on Windows: CreateFileA with the share modes of the open modes,
// reads and writes at OVERLAPPED offsets on a synchronous handle, flushes by
// FlushFileBuffers, and the system's own reasons (FormatMessageA) in the
// messages.
//
//   mode                access                      share        disposition
//   ReadWriteExclusive  GENERIC_READ|GENERIC_WRITE  none         OPEN_EXISTING
//   ReadDenyWrite       GENERIC_READ                FILE_SHARE_READ  OPEN_EXISTING
//   ReadExclusive       GENERIC_READ                none         OPEN_EXISTING
//   Create              GENERIC_READ|GENERIC_WRITE  none         OPEN_ALWAYS, then emptied
//   CreateNew           GENERIC_READ|GENERIC_WRITE  none         CREATE_NEW, reparse points not followed
//
// Names are passed on as they are: bytes in the ANSI code page, "\" or "/"
// between folders; the system matches letter case itself.
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "Exception.h"
#include "Stream.h"
#include "Paths.h"
#include "SystemError.h"

namespace gta3 {

namespace {

// One ReadFile or WriteFile moves at most this much (its count is 32-bit).
constexpr int64_t kMaxChunk = 1 << 30;

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

[[noreturn]] void ThrowOpenError(const std::string& path, unsigned long error, bool writing = false) {
    const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    const bool readOnly = writing && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT);
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
                         error == ERROR_BAD_PATHNAME;
    throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". " + SystemErrorText(error),
                      inUse      ? TOpenFailure::InUse
                      : readOnly ? TOpenFailure::ReadOnly
                      : missing  ? TOpenFailure::Missing
                                 : TOpenFailure::Other);
}

[[noreturn]] void ThrowNotRegular(const std::string& path) {
    throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". It is not a regular file", TOpenFailure::NotRegularFile);
}

OVERLAPPED At(int64_t position) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
    return overlapped;
}

int64_t FromFileTime(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks) * 100;  // 100 ns ticks since 1601
}

TFileStream::TIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    TFileStream::TIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    identity.modifiedNs = FromFileTime(info.ftLastWriteTime);
    return identity;
}

struct TOpenWay {
    DWORD access, share, disposition;
};

TOpenWay OpenWayOf(TFileMode mode) {
    switch (mode) {
    case TFileMode::ReadWriteExclusive: return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING};
    case TFileMode::ReadDenyWrite: return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
    case TFileMode::ReadExclusive: return {GENERIC_READ, 0, OPEN_EXISTING};
    case TFileMode::Create: return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS};
    case TFileMode::CreateNew: return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW};
    }
    return {GENERIC_READ, 0, OPEN_EXISTING};
}

// The final path of an open handle (GetFinalPathNameByHandleW, with every
// link and junction resolved), in upper case for comparing; empty when the
// system cannot tell.
std::wstring FinalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (int round = 0; round < 2; ++round) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            ::CharUpperBuffW(path.data(), length);
            return path;
        }
        path.assign(length + 1, L'\0');
    }
    return {};
}

// True when the open file `file` lies beneath the folder `root`, both as the
// system resolves them.
bool LiesBeneath(HANDLE file, const std::string& root) {
    const HANDLE folder =
        ::CreateFileA(root.empty() ? "." : root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    std::wstring rootPath = FinalPathOf(folder);
    ::CloseHandle(folder);
    const std::wstring filePath = FinalPathOf(file);
    if (rootPath.empty() || filePath.empty()) return false;
    if (rootPath.back() != L'\\') rootPath += L'\\';
    return filePath.size() > rootPath.size() && filePath.compare(0, rootPath.size(), rootPath) == 0;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : fileName_(path) { OpenFile("", path, mode, false); }

TFileStream::TFileStream(const std::string& root, const std::string& name, TFileMode mode)
    : fileName_(JoinPath(root, name)) {
    OpenFile(root, name, mode, true);
}

void TFileStream::OpenFile(const std::string& root, const std::string&, TFileMode mode, bool beneath) {
    const std::string path = fileName_;
    const TOpenWay way = OpenWayOf(mode);
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (mode == TFileMode::CreateNew ? FILE_FLAG_OPEN_REPARSE_POINT : DWORD{0});
    const HANDLE handle =
        ::CreateFileA(path.c_str(), way.access, way.share, nullptr, way.disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A folder is refused by the system as access denied; it is told as
        // what it is, as on other systems.
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            ThrowNotRegular(path);
        ThrowOpenError(path, error, (way.access & GENERIC_WRITE) != 0);
    }
    handle_ = handle;
    // A file on a disk only: no device (CON, NUL, COM1 in any folder), pipe
    // or console is read or written.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(std::exchange(handle_, nullptr));
        ThrowNotRegular(path);
    }
    // Checked before anything is emptied: a Create through a link that
    // leads out leaves the file there as it was.
    if (beneath && !LiesBeneath(handle, root)) {
        ::CloseHandle(std::exchange(handle_, nullptr));
        throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\": it leads outside the game folder",
                          TOpenFailure::Outside);
    }

    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    // Windows refuses writing to a read-only file itself; Wine run by root
    // would not, so the attribute is checked here as well.
    const bool writing = (way.access & GENERIC_WRITE) != 0;
    const DWORD error = !known ? ::GetLastError()
                        : writing && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED
                                                                                              : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) {
        ::CloseHandle(std::exchange(handle_, nullptr));
        ThrowOpenError(path, error, writing);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(std::exchange(handle_, nullptr));
        ThrowNotRegular(path);
    }
    identity_ = IdentityOf(info);
    // OPEN_ALWAYS keeps the content: the file is emptied only now that it is
    // held, so an open that fails leaves it as it was.
    if (mode == TFileMode::Create) {
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(std::exchange(handle_, nullptr));
            ThrowOpenError(path, error);
        }
        identity_.size = 0;
    }
}

TFileStream::~TFileStream() {
    if (handle_ != nullptr) ::CloseHandle(AsHandle(handle_));
}

void TFileStream::Close() {
    if (handle_ == nullptr) return;
    const HANDLE handle = AsHandle(std::exchange(handle_, nullptr));
    if (!::CloseHandle(handle))
        throw EWriteError("Closing \"" + fileName_ + "\" failed: " + SystemErrorText(::GetLastError()));
}

// FlushFileBuffers writes the file's data and its metadata (length, times).
void TFileStream::Flush() {
    if (handle_ == nullptr) throw EWriteError("Flushing \"" + fileName_ + "\" failed: the file is closed");
    if (!::FlushFileBuffers(AsHandle(handle_)))
        throw EWriteError("Flushing \"" + fileName_ + "\" failed: " + SystemErrorText(::GetLastError()));
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    const int64_t n = ReadAt(position_, buffer, count);
    position_ += n;
    return n;
}

int64_t TFileStream::ReadAt(int64_t position, void* buffer, int64_t count) {
    if (position < 0 || count <= 0) return 0;
    if (handle_ == nullptr) throw EReadError("Stream read error: " + SystemErrorText(ERROR_INVALID_HANDLE));
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        OVERLAPPED at = At(position + done);
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min(count - done, kMaxChunk));
        if (!::ReadFile(AsHandle(handle_), out + done, chunk, &n, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            throw EReadError("Stream read error: " + SystemErrorText(error));
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    const int64_t n = WriteAt(position_, buffer, count);
    position_ += n;
    return n;
}

int64_t TFileStream::WriteAt(int64_t position, const void* buffer, int64_t count) {
    if (position < 0 || count <= 0 || handle_ == nullptr) return 0;
    int64_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        OVERLAPPED at = At(position + done);
        DWORD n = 0;
        const auto chunk = static_cast<DWORD>(std::min(count - done, kMaxChunk));
        if (!::WriteFile(AsHandle(handle_), in + done, chunk, &n, &at) || n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = position_;
    if (origin == TSeekOrigin::End) base = Size();
    if (offset > std::numeric_limits<int64_t>::max() - base) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    position_ = target;
    return position_;
}

int64_t TFileStream::Size() {
    LARGE_INTEGER size{};
    if (handle_ == nullptr || !::GetFileSizeEx(AsHandle(handle_), &size)) return 0;
    return static_cast<int64_t>(size.QuadPart);
}

std::optional<TFileStream::TIdentity> FileIdentity(const std::string& path) {
    // No access asked for, only the attributes: this conflicts with no
    // other program's share mode and changes nothing.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    return IdentityOf(info);
}

}  // namespace gta3

#endif  // defined(_WIN32)
