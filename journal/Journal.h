// The undo journal: what a patch run overwrote, kept so that `undo` can put
// it back, also after the run was killed or the power failed.
//
// Every run that writes keeps one file in the folder "gta3patch-undo" of its
// base folder (the folder game-file names are looked up from, always given
// as a path of its own, never taken from the current folder), named
// "run-NNNNNN.journal" with NNNNNN the run's number, six decimal digits from
// 000001 to 999999, one more than the highest number any name in the folder
// carries (letter case ignored). Other names there are no journals. The
// folder must be a folder itself, not a link to one. A journal is made as a
// new file under its exact name (a name taken, also by a link, is passed over
// for the next number). Texture-cache files the run moved aside lie beside it
// as "run-NNNNNN.cache-K" (K from 1). Game-file paths are relative to the base
// folder, with "/" between folders, as the disk spells them.
//
// A journal is a header and a sequence of entries. All integers
// little-endian; a text is a uint32 length and that many bytes.
//
//   Header (16 bytes)
//      0   8  magic "G3UNDO\r\n"
//      8   4  uint32 format version, 1 to 3 (below)
//     12   4  uint32 CRC-32 of bytes 0..11
//
//   Entry
//      0   4  uint32 kind (below)
//      4   4  uint32 payload length L
//      8   L  payload
//    8+L   4  uint32 CRC-32 of bytes 0..8+L-1
//
//   Kind  Payload
//   1 Start       int64 start time (Unix seconds); text mod file; from
//                 version 3: 32 bytes SHA-256 of the mod file (all zero when
//                 it could not be read)
//   2 Range       text target file; int64 position; int64 the target's
//                 length; 32 bytes SHA-256 of the new bytes; uint32 count
//                 N; N old bytes (compared as they are, so not hashed)
//   3 CacheFile   text the cache file's path; text its name in the journal
//                 folder; int64 its length
//   4 End         int64 end time; int32 textures written; int32 writes failed
//   5 UndoBegun   int64 time; uint32 count N; N uint32 range numbers (from 0,
//                 in journal order): undo has started writing these ranges
//                 back, in the order listed; the last such entry counts
//   6 Undone      int64 time: every range and cache file is back
//   7 Batch       uint32 batch number (from 0): the Range and RangeUpdate
//                 entries up to the next Batch entry were flushed together,
//                 before that batch's bytes were written
//   8 RangeUpdate uint32 range number (from 0, in journal order of Range
//                 entries); 32 bytes SHA-256 of that range's whole bytes as
//                 a later batch of the run left them
//   9 OldBytes    uint32 the run it comes from; text target file; int64
//                 position; uint32 count N; N bytes: from now on these are
//                 the bytes the file held before this run there (they
//                 replace the old bytes of its ranges at those positions;
//                 the last such entry of a byte counts)
//
// Version 1 holds kinds 1 to 6, a Range entry for every write of the run
// (overlapping where the run wrote the same bytes twice). Version 2 journals
// every byte at most once per run: the Range entries of one target file are
// disjoint, the first copy of a byte being its true original; a write over
// bytes journaled before adds Range entries for its pieces not journaled yet
// and a RangeUpdate for each earlier range whose bytes it changed. Entry
// order: Start, then per batch a Batch entry and its Range/RangeUpdate
// entries, then CacheFile, End, UndoBegun, Undone. Version 3 adds the mod's
// SHA-256 to Start; a version-2 reader would refuse that Start entry and
// drop OldBytes entries as a torn tail, so the version says it.
//
// OldBytes entries are how a run is taken back while later runs stay: where
// a later still-applied run M wrote over bytes of the run N taken back, the
// file keeps M's bytes, and M's journal gets N's old bytes for them, so that
// taking M back later gives what the file held before N. They are appended
// to M's journal (whatever its version: journals of any version read them)
// and flushed before any game byte changes. Only the tool that takes runs
// back out of order writes them; older tools stop reading at one.
//
// Reading stops at a torn tail, left by a run killed while it appended: at
// the file's end, an entry cut short, or one whose CRC fails with nothing
// but zeros after it (blocks a power cut left unwritten). A run writes a range only after its entry is
// flushed, so an entry lost in the tail belongs to a range that was never
// written. An entry whose CRC fails with more bytes after it is no tail but
// damage (a bad sector, bit rot): the journal is damaged ("entry at byte
// N"). A run without an End entry was interrupted; one whose header or Start
// entry is cut short wrote nothing.
//
// Journals only grow: a later step (the run's End, undo's entries, OldBytes
// handed over) appends after the last whole entry, over nothing but a torn
// tail; no byte of a whole entry is ever written again.
//
// Journals are read as files from anyone: a whole entry that breaks a rule
// makes the journal damaged, and nothing of a damaged journal is written
// back. The rules: every path keeps inside the game as a mod's game-file
// names must (StaysInsideGame), names nothing in a folder "gta3patch-undo",
// and holds no ':'; a cache file is one of the game's texture-cache files and
// its name in the journal folder is that run's "run-NNNNNN.cache-K"; a range
// lies inside its file's recorded length, and one file has one length in a
// run; every length and count lies inside its entry, which holds nothing
// more; positions and lengths are not negative; a range number names a range
// before it; Start comes first and once; OldBytes names a file the run's
// ranges name, inside its recorded length, and a run before this one. Bounds: at most 131,072 ranges,
// 8 MB of their path text, 4,096 bytes a text, 16 cache files and 2 MB an entry
// other than Range. Reading holds the entries' fields, never the old bytes:
// those are read from the file when undo needs them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Exception.h"
#include "FileSystem.h"
#include "GameFolder.h"
#include "Sha256Digest.h"

namespace gta3 {

// A journal that cannot be read as one (no header, another version), or a
// journal folder that is no folder of its own.
GTA3_DECLARE_EXCEPTION(EJournalError, Exception);
// A journal entry, whole and with its CRC, that breaks a rule of the format:
// the journal is damaged (TJournalRun::Damage holds why).
GTA3_DECLARE_EXCEPTION(EJournalDamaged, EJournalError);

enum class TJournalEntryKind : uint32_t {
    Start = 1,
    Range = 2,
    CacheFile = 3,
    End = 4,
    UndoBegun = 5,
    Undone = 6,
    Batch = 7,
    RangeUpdate = 8,
    OldBytes = 9,
};

struct TJournalRange {
    std::string Path;  // relative to the base folder
    int64_t Position = 0;
    int64_t TargetLength = 0;
    TSha256Digest NewHash{};  // of the bytes as the run left them (RangeUpdate's when there is one)
    int64_t Count = 0;        // how many bytes
    int64_t OldBytesAt = 0;   // where the old bytes lie in the journal file
    int32_t Batch = -1;       // the batch that last wrote it; -1 in a version-1 journal
};

// Old bytes handed to this run when an earlier run was taken back under it.
struct TJournalOldBytes {
    int FromRun = 0;
    std::string Path;
    int64_t Position = 0;
    int64_t Count = 0;
    int64_t BytesAt = 0;  // where the bytes lie in the journal file
};

struct TJournalCacheFile {
    std::string Path;        // where the game keeps it, relative to the base folder
    std::string StoredName;  // its name in the journal folder
    int64_t Length = 0;
};

// A game file a run wrote and the length it had.
struct TJournalFile {
    std::string Path;
    int64_t Length = 0;
};

// One run's journal as read back.
struct TJournalRun {
    std::string FileName;  // in the journal folder
    int Number = 0;
    uint32_t Version = 0;
    std::string Damage;    // why the journal is damaged; empty when it is sound
    // Another program held it open for writing (a run or undo appending to
    // it): it could not be read, and Damage says so, but it is no damage.
    bool InUse = false;
    bool Started = false;  // the Start entry is there: the run may have written
    int64_t StartTime = 0;
    std::string ModFile;
    std::optional<TSha256Digest> ModHash;  // none before version 3, or when the mod could not be read
    std::vector<TJournalRange> Ranges;
    std::vector<TJournalOldBytes> OldBytes;  // in journal order
    std::vector<TJournalFile> Files;  // each file the ranges name, once
    std::vector<TJournalCacheFile> CacheFiles;
    int32_t LastBatch = -1;  // the last Batch entry's number; -1 without one
    bool Ended = false;
    int64_t EndTime = 0;
    int32_t TexturesWritten = 0;
    int32_t WritesFailed = 0;
    bool UndoBegun = false;
    std::vector<uint32_t> UndoRanges;  // the ranges undo writes back, in its order
    bool Undone = false;
    int64_t UndoneTime = 0;
    int64_t ValidLength = 0;  // up to the end of the last whole entry
    bool TornTail = false;    // the bytes after ValidLength are a torn tail, no entry

    bool Damaged() const { return !Damage.empty(); }
    // Its bytes may be in the game: started, not damaged, not undone (an
    // undo begun and not finished counts too).
    bool Applied() const { return Started && !Damaged() && !Undone; }
    // The range's write may have been cut short by the end of the run, so
    // that it holds a mix of old and new bytes.
    bool MayHoldMix(const TJournalRange& range) const {
        return !Ended && (Version == 1 || range.Batch == LastBatch);
    }
};

// How much of a journal to check: every entry's CRC, or (for listing runs)
// all but the old bytes of Range entries, which are passed over unread
// (OldBytes entries are checked whole: they are few, and appended after a
// run's end, where a torn tail may lie).
enum class TJournalCheck { Whole, SkipOldBytes };

// The journal folder of `base`.
std::string JournalFolder(const std::string& base);
// The journals' file names in `base`'s journal folder, oldest first (by
// number); none when there is no such folder. Raises EJournalError when it is
// no folder of its own (a link).
std::vector<std::string> JournalNames(TFileSystem& fs, const std::string& base);
// Reads one journal. Raises EJournalError for a file that is no journal,
// EFOpenError for one that cannot be opened.
TJournalRun ReadJournal(TFileSystem& fs, const std::string& path, TJournalCheck check = TJournalCheck::Whole);
// As ReadJournal, but a journal that cannot be read as one, or cannot be
// opened, comes back damaged with the reason.
TJournalRun ReadJournalOrDamage(TFileSystem& fs, const std::string& folder, const std::string& name,
                                TJournalCheck check = TJournalCheck::Whole);
// Every journal of `base`, oldest first (ReadJournalOrDamage of each).
std::vector<TJournalRun> ReadJournals(TFileSystem& fs, const std::string& base);
// Reads `count` bytes of `range`'s old bytes from `offset` on, out of its
// journal file. Raises EReadError when they are not all there.
void ReadOldBytes(TStream& journal, const TJournalRange& range, int64_t offset, uint8_t* out, int64_t count);
// The run number of a journal's file name ("run-000003.journal": 3), or 0.
int JournalRunNumber(const std::string& name);
// The first 12 hex digits of the run's mod SHA-256, or what stands for
// them when the journal keeps none.
std::string ShortModHash(const TJournalRun& run);
// Why `path`, read from a journal, may not be used as a game file's path;
// empty when it may.
std::string JournalPathFault(const std::string& path);

// Appends entries to one run's journal. Entries are gathered in memory and
// go to the file once 256 KB are pending (large old bytes straight from
// the caller's memory), and at Flush(), which also puts them on stable
// storage. A write that fails raises out of the Add or Flush that made it,
// as a failed Flush does; the journal then ends there (its tail torn at
// worst), and every later Add that writes, and Flush, raises EWriteError.
class TJournalWriter {
public:
    // Makes the journal folder if need be and the next run's journal holding
    // the header and the Start entry (with the SHA-256 of the file
    // `modFile`, read through `fs`; zeros when it cannot be read), flushed
    // with its folder. Raises EJournalError when the folder is no folder of
    // its own or no new journal can be made in it.
    static std::unique_ptr<TJournalWriter> Create(TFileSystem& fs, const std::string& base,
                                                  const std::string& modFile, int64_t startTime);
    // The same with the mod file's SHA-256 given, as the caller read it
    // (zeros: it could not be read).
    static std::unique_ptr<TJournalWriter> Create(TFileSystem& fs, const std::string& base,
                                                  const std::string& modFile, int64_t startTime,
                                                  const TSha256Digest& modHash);
    // Opens `run`'s journal to append after its last whole entry.
    static std::unique_ptr<TJournalWriter> Reopen(TFileSystem& fs, const std::string& base, const TJournalRun& run);

    void AddBatch(uint32_t number);
    void AddRange(const std::string& path, int64_t position, int64_t targetLength, const uint8_t* oldBytes,
                  const TSha256Digest& newHash, int64_t count);
    void AddRangeUpdate(uint32_t range, const TSha256Digest& newHash);
    void AddCacheFile(const TJournalCacheFile& file);
    void AddEnd(int64_t time, int32_t written, int32_t failed);
    void AddUndoBegun(int64_t time, const std::vector<uint32_t>& ranges);
    void AddUndone(int64_t time);
    void AddOldBytes(int fromRun, const std::string& path, int64_t position, const uint8_t* bytes, int64_t count);
    // Writes what is pending and flushes the file. Raises on failure, and
    // from then on (see above).
    void Flush();

    // The name, in the journal folder, for the run's cache file number `k`.
    std::string CacheFileName(int k) const;
    const std::string& FolderPath() const { return folder_; }
    const std::string& FileName() const { return fileName_; }
    // The journal file, for reading back what is in it.
    TStream& File() { return *file_; }

private:
    TJournalWriter(std::unique_ptr<TStream> file, std::string folder, std::string fileName, int64_t end);
    static constexpr size_t kWriteAheadLimit = 256 << 10;

    size_t BeginEntry(TJournalEntryKind kind);
    void EndEntry(size_t start);
    // Ends an entry whose last field is `size` bytes at `bytes`, which are not copied.
    void EndEntryWithBytes(size_t start, const uint8_t* bytes, size_t size);
    // Adds bytes to the entry being made, writing out first what is pending
    // when they would take it past kWriteAheadLimit.
    void Append(const uint8_t* data, size_t size);
    void WritePending();
    void WriteOut(const uint8_t* data, size_t size);
    void Drop();
    void RequireSound() const;

    std::unique_ptr<TStream> file_;
    std::string folder_;
    std::string fileName_;
    int64_t end_;         // where the pending bytes go in the file
    bool failed_ = false;  // a write or flush failed: nothing more is appended
    std::vector<uint8_t> pending_;
};

}  // namespace gta3
