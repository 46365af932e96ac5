// One patch run's undo journal, as the run writes it: the rules of
// Journal.h's version 3 kept in one place, so that the run only says what it
// is about to write.
//
//   Begin          the journal made, its Start entry (the mod's SHA-256)
//                  flushed with its folder; the run's number known
//   JournalBatch   per batch of planned writes, before any of them is
//                  written: a Batch entry, a Range entry for each piece no
//                  range of the run holds yet (its old bytes are the file's
//                  original ones), and a RangeUpdate for each earlier range a
//                  write changes; one flush
//   AfterFailedWrites
//                  the ranges failed writes touched, hashed again as the
//                  file now holds them, in a batch of their own (flushed
//                  with the next batch or the End entry)
//   MoveAside      a texture-cache file: its CacheFile entry flushed, then
//                  the file renamed into the journal folder
//   End            the End entry, flushed
//
// Every byte is journaled at most once per run, the first copy being its
// true original. Once any step fails the journal appends nothing more: it
// ends there (a torn tail at worst), the run reads back as interrupted, and
// every later step raises. Every path comes from the caller: the base
// folder, and game-file names as the journal keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "Journal.h"
#include "JournaledRanges.h"
#include "Sha256Digest.h"
#include "Stream.h"

namespace gta3 {

class TRunJournal {
public:
    // A planned write of a batch.
    struct TWrite {
        std::string File;        // the game file, as the journal names it
        int64_t FileLength = 0;  // its length when the run opened it
        int64_t Position = 0;
        int64_t Count = 0;
        const uint8_t* OldBytes = nullptr;  // the bytes it replaces, as the run read them
        const uint8_t* NewBytes = nullptr;
        // Of all Count new bytes, when the caller made it already; else null.
        const TSha256Digest* NewHash = nullptr;
        // The file as the batch leaves it: reads see every write of the batch.
        TStream* Planned = nullptr;
    };
    // A write of the batch that failed, and the file as it is now.
    struct TFailedWrite {
        std::string File;
        int64_t Position = 0;
        int64_t Count = 0;
        TStream* Now = nullptr;
    };
    // A range AfterFailedWrites could not read again: it keeps its hash
    // (undo then tells it apart), and the reason is the caller's to tell.
    struct TUnread {
        size_t Write = 0;  // the failed write that touched it
        std::string Reason;
    };

    TRunJournal(TFileSystem& fs, std::string base);

    // Makes the journal. Raises (EJournalError, or what the folder or the
    // file raised) when it cannot be made; it has then Failed().
    void Begin(const std::string& modFile, const TSha256Digest& modHash);
    bool Begun() const { return writer_ != nullptr; }
    bool Failed() const { return failed_; }
    // The run's number; 0 before Begin.
    int RunNumber() const;

    // Journals the writes of one batch, with one flush. Raises on failure;
    // none of the batch may then be written.
    void JournalBatch(const std::vector<TWrite>& writes);
    void AfterFailedWrites(const std::vector<TFailedWrite>& failed, std::vector<TUnread>& unread);
    // Moves the texture-cache file `file` (relative to the base folder) into
    // the journal folder. Raises when it could not be; unlike the other
    // steps, a file that stays leaves the journal sound.
    void MoveAside(const std::string& file);
    // Ends the journal and closes it; nothing when it failed or was never
    // begun. Raises when the End entry cannot be flushed.
    void End(int32_t texturesWritten, int32_t writesFailed);

private:
    // Runs one step; a failure marks the journal failed.
    template <typename TStep> void Step(TStep&& step);
    TSha256Digest RangeHash(TStream& file, const TJournaledRanges::TRange& range) const;

    TFileSystem& fs_;
    const std::string base_;
    std::unique_ptr<TJournalWriter> writer_;
    bool failed_ = false;
    TJournaledRanges journaled_;  // what the journal holds
    uint32_t batches_ = 0;         // Batch entries written
    int cacheFiles_ = 0;           // moved aside
};

}  // namespace gta3
