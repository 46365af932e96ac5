#include "GameFolderLock.h"

#include <chrono>
#include <thread>

#include "Journal.h"
#include "Paths.h"

namespace gta3 {

namespace {

constexpr const char* kLockName = "gta3patch.lock";
// How often a waiting step looks again: short beside any run.
constexpr auto kLookAgain = std::chrono::milliseconds(200);

// Opens the lock file unshared: the one there, or a new one (made under its
// own name, a link there never followed). Null when another holds it.
std::unique_ptr<TStream> TryTake(TFileSystem& fs, const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        try {
            return fs.Open(path, TFileMode::ReadExclusive);
        } catch (const EFOpenError& error) {
            if (error.Kind() == TOpenFailure::InUse) return nullptr;
            if (fs.NonFolderExists(path) || attempt > 0) throw;
        }
        try {
            return fs.Open(path, TFileMode::CreateNew);
        } catch (const EFOpenError& error) {
            // Made by another between the two opens: open that one.
            if (error.Kind() == TOpenFailure::InUse) return nullptr;
            if (!fs.NonFolderExists(path)) throw;
        }
    }
}

}  // namespace

TGameFolderLock::TGameFolderLock(TFileSystem& fs, const std::string& base, const TLockWaiting& waiting,
                                 bool makeFolder) {
    const std::string folder = JournalFolder(base);
    if (makeFolder) fs.MakeFolder(folder);
    if (!fs.FolderExists(folder) || !fs.IsRealFolder(folder)) return;
    const std::string path = JoinPath(folder, kLockName);
    file_ = TryTake(fs, path);
    if (file_) return;
    if (!waiting.Wait) throw EGameFolderBusy("another gta3patch is working on the game folder " + base);
    if (waiting.OnWaiting) waiting.OnWaiting(kWaitingLine);
    while (!file_) {
        std::this_thread::sleep_for(kLookAgain);
        file_ = TryTake(fs, path);
    }
}

TGameFolderLock::~TGameFolderLock() = default;

}  // namespace gta3
