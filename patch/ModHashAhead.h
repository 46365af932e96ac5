// The mod file's SHA-256, for the journal's Start entry, made beside the
// run: the run's thread reads the file a piece at a time (every file
// operation of the run stays on its own thread) and a worker thread hashes
// the pieces, a few ahead at most, so that the hash is ready by the time the
// first batch is journaled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "FileSystem.h"
#include "Sha256Digest.h"
#include "Stream.h"
#include "WorkerThread.h"

namespace gta3 {

class TModHashAhead {
public:
    // Opens the mod and posts its first pieces. `hasher` must finish its
    // jobs (be waited for, or go) before this object goes.
    TModHashAhead(TFileSystem& fs, const std::string& modPath, TWorkerThread& hasher);

    // Reads on and posts pieces while fewer than kPiecesAhead wait to be
    // hashed, or (`toTheEnd`) until the whole file is posted.
    void Feed(bool toTheEnd);
    // The whole file's hash; zeros when it could not be read, as the journal
    // keeps it then.
    TSha256Digest Finish();

private:
    static constexpr int64_t kPiece = 1 << 20;
    static constexpr int kPiecesAhead = 4;

    TWorkerThread& hasher_;
    std::unique_ptr<TStream> file_;  // none once read to its end, or failed
    int64_t at_ = 0;
    bool failed_ = false;
    TSha256 hash_;                 // the hasher's, until it has been waited for
    std::atomic<int> posted_ = 0;  // pieces posted, not hashed yet
};

}  // namespace gta3
