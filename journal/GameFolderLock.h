// One gta3patch at a time writes to a game folder: a patch run, undo and
// forget hold the game folder's lock for their whole run, so that run
// numbers follow the order runs wrote in and no journal is read, taken back
// or dropped while another process appends to it. Reading (history, show, a
// dry run) takes no lock.
//
// The lock is the file "gta3patch.lock" in the journal folder (see
// Journal.h), held open unshared: on POSIX an exclusive flock, on Windows a
// share mode of none. The system lets go of it when the process ends, however
// it ends, so a killed run blocks nothing. The file is empty and stays.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Exception.h"
#include "FileSystem.h"

namespace gta3 {

// Another gta3patch holds the game folder's lock, and the caller would not wait.
GTA3_DECLARE_EXCEPTION(EGameFolderBusy, Exception);

// How a step meets another gta3patch working on its game folder.
struct TLockWaiting {
    // Wait until the other has finished; without it, raise EGameFolderBusy.
    bool Wait = false;
    // Told once, before waiting begins (the line for the user).
    std::function<void(const std::string& line)> OnWaiting;
};

// What the user is told while a step waits.
inline constexpr const char* kWaitingLine = "waiting for another gta3patch working on this game folder";

class TGameFolderLock {
public:
    // Takes `base`'s lock. The journal folder is made when `makeFolder`;
    // otherwise, where there is none (or it is no folder of its own, which
    // the journal's own checks refuse), nothing is held: nothing there to
    // guard. Raises EGameFolderBusy (not waiting) and EFOpenError.
    TGameFolderLock(TFileSystem& fs, const std::string& base, const TLockWaiting& waiting, bool makeFolder);
    ~TGameFolderLock();
    TGameFolderLock(const TGameFolderLock&) = delete;
    TGameFolderLock& operator=(const TGameFolderLock&) = delete;

    bool Held() const { return file_ != nullptr; }

private:
    std::unique_ptr<TStream> file_;
};

}  // namespace gta3
