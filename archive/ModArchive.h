// The mod archive reader.
//
// Archive header, 21 bytes (little-endian):
//   0   5  magic "SPIS" 0x1A
//   5   3  method id (MethodTable.h); only checked
//   8   4  int32 total expanded size: the walk stops once the entries reach it
//  12   1  archive type, must be 1 (multi-file)
//  13   8  reserved
//
// Entry, repeated until the file ends:
//   0   2  int16 name length
//   2   6  reserved
//   8   4  int32 expanded size
//  12   4  int32 compressed (stored) size
//  16   1  method number (index into the id table above)
//  17   4  int32 checksum
//  21   4  int32 locked: <= 0 open, 2 enciphered with the key, other > 0 locked
//  25   n  name, then the stored bytes
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ArchiveErrors.h"
#include "CoderContext.h"
#include "Stream.h"

namespace gta3 {

struct TArchiveHeader {
    std::array<uint8_t, 5> Magic{};
    std::string MethodId;  // three characters
    int32_t TotalExpandedSize = 0;
    uint8_t ArchiveType = 0;
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 0;
};

struct TEntryHeader {
    int16_t NameLength = 0;
    int32_t ExpandedSize = 0;
    int32_t CompressedSize = 0;
    uint8_t MethodNumber = 0;
    int32_t Checksum = 0;
    int32_t Locked = 0;
};

enum class TProcessMode { Pack, Expand };

// What keeps the entry walk from running for ever. A negative stored size
// moves the walk backwards, and going back to an earlier header is legal
// while the running sum of expanded sizes still grows towards the total
// (every pass over the loop then brings the end closer). The walk ends at a
// header position it has read before when the sum is not larger than at its
// previous visit there (zero or negative sizes: it would loop without end),
// and after kMaxHeaders headers in any case.
class TWalkGuard {
public:
    static constexpr uint32_t kMaxHeaders = 1048576;

    // True when the walk may read the header at `position` with the running
    // sum `sum`; records the visit.
    bool Admit(int64_t position, int32_t sum);

private:
    std::unordered_map<int64_t, int32_t> sumAtVisit_;
    uint32_t headers_ = 0;
};

// How an expansion into a destination with an output limit ended.
enum class TExpandEnd {
    Complete,      // every matching entry expanded whole
    LimitReached,  // stopped at the output limit: the destination holds the bytes up to it
};

// A mod file opened for a run of look-ups (TModArchive::OpenMod): the open
// file, its header and the plain entry walk made over this very file, so
// that a caller asking one name after another (a patch run asks for every
// texture) reads the header and the entry headers once. Closed when gone;
// one that was moved from holds nothing and is not used again.
class TOpenMod {
public:
    TOpenMod(TOpenMod&&) noexcept;
    TOpenMod& operator=(TOpenMod&&) noexcept;
    ~TOpenMod();

    const std::string& Path() const { return path_; }

private:
    friend class TModArchive;

    // One entry of the walk, as the plain walk (expanding nothing) meets it.
    struct TWalkStep {
        int64_t headerPos = 0;
        int64_t dataPos = 0;   // just after the name
        int64_t nextPos = 0;   // where the plain walk reads the next header
        int32_t sumBefore = 0;
        TEntryHeader header;
    };

    TOpenMod(const std::string& path, std::unique_ptr<TStream> file);

    std::string path_;
    std::unique_ptr<TStream> file_;
    TArchiveHeader archiveHeader_;
    std::vector<TWalkStep> steps_;
    std::unordered_map<std::string, std::vector<size_t>> stepsByName_;  // names in capitals
};

using TRecognizeEvent = std::function<void(const std::string& CompressID, bool& recognized)>;
using TExpandEvent = std::function<void(TStream& dest, TStream& source, int32_t Sourcesize,
                                        int32_t Destsize, const std::string& CompressID,
                                        int32_t& checksum)>;
using TPackEvent = std::function<void(TStream& dest, TStream& source, int32_t Sourcesize,
                                      int32_t& Destsize, const std::string& CompressID,
                                      int32_t& checksum)>;
using TFilenameCheckEvent = std::function<void(std::string& FileName, TProcessMode mode, bool& accept)>;

class TModArchive {
public:
    static constexpr int kArchiveHeaderSize = 21;
    static constexpr int kEntryHeaderSize = 25;

    static constexpr int64_t kNoOutputLimit = TCoderContext::kNoOutputLimit;

    explicit TModArchive(void* owner = nullptr, std::string name = {});

    // Opens the mod file at `path` for a run of look-ups: the file stays
    // open, shared for reading (others may read it, nobody may write it),
    // until the TOpenMod is gone, and its header and entry walk are read
    // once, here. Raises what the path-based calls raise for the file and
    // its header.
    TOpenMod OpenMod(const std::string& path);
    // The same over `file`, the mod file at `path` opened by the caller (as
    // OpenMod opens it: for reading, others may read).
    TOpenMod OpenMod(const std::string& path, std::unique_ptr<TStream> file);

    // Expands every entry named `name` (ASCII letters ignoring case) into
    // `dest` at its position, in archive order. No match: `dest` untouched.
    // `dest` takes at most `outputLimit` bytes in all: the expansion that
    // would write more writes the bytes up to the limit, stops there without
    // checking that entry's checksum or expanding further entries, and the
    // call gives LimitReached. The user's own method (OnExpand) writes into
    // `dest` itself and is not held to the limit.
    TExpandEnd ExpandEntryToStream(TOpenMod& mod, TStream& dest, const std::string& name,
                                   int64_t outputLimit = kNoOutputLimit);
    // True when ExpandEntryToStream would find an entry named `name` in the
    // opened mod (even one that expands to nothing).
    bool HasEntry(const TOpenMod& mod, const std::string& name) const;

    // The same for one look-up: opens the file (unshared for an expansion,
    // shared for reading for HasEntry), reads its header and walk, answers
    // and closes it. Nothing is kept between calls.
    TExpandEnd ExpandEntryToStream(const std::string& path, TStream& dest, const std::string& name,
                                   int64_t outputLimit = kNoOutputLimit);
    bool HasEntry(const std::string& path, const std::string& name);

    // The entry walk over `source`, positioned just after the archive header.
    // `visit` is called for each entry the walk meets, with the source at the
    // entry's stored bytes; it either reads them and returns true (the walk
    // goes on where it left the source) or returns false (the walk skips
    // `CompressedSize` bytes). The walk ends at the file's end, once the
    // entries' expanded sizes reach `totalExpandedSize`, or at the loop
    // guard (TWalkGuard).
    using TEntryVisitor = std::function<bool(const TEntryHeader& header, const std::string& name)>;
    void WalkEntries(TStream& source, int32_t totalExpandedSize, const TEntryVisitor& visit);

    TArchiveHeader ReadArchiveHeader(TStream& source);
    // Reads an entry header and its name; false when either is not there whole.
    bool ReadEntryHeader(TStream& source, TEntryHeader& header, std::string& name);
    int MethodFromId(const std::string& id);
    // Expands one entry from `source` (at its stored bytes) into `dest`,
    // which takes at most `outputLimit` bytes (see ExpandEntryToStream).
    TExpandEnd ExpandEntry(TStream& dest, TStream& source, const TEntryHeader& header,
                           const std::string& methodId, int64_t outputLimit = kNoOutputLimit);

    const std::string& TargetPath() const { return targetPath_; }
    void SetTargetPath(const std::string& path);

    void* Owner = nullptr;
    std::string Name;
    int32_t Key = 0;
    bool MakeDirectories = false;
    bool ExceptionOnFileError = false;
    bool CheckSpaceBeforeExpand = false;

    TRecognizeEvent OnRecognize;
    TExpandEvent OnExpand;
    TShowProgressEvent OnShowProgress;
    TPackEvent OnPack;              // held for users; never invoked here
    TFilenameCheckEvent OnCheckFile;  // held for users; never invoked here

private:
    // Reads and checks the header of the opened file and walks its entries.
    void ReadWalk(TOpenMod& mod);
    TExpandEnd ExpandOpened(TOpenMod& mod, TStream& dest, const std::string& name, int64_t outputLimit);
    // One entry; `room` is what `dest` still takes, and is counted down.
    TExpandEnd ExpandEntryWithin(TStream& dest, TStream& source, const TEntryHeader& header,
                                 const std::string& methodId, int64_t& room);
    // The walk from `source`'s position with the running sum `sum`; ends
    // early once `stop` is set (by `visit`).
    void WalkFrom(TStream& source, int32_t sum, TWalkGuard& guard, int32_t totalExpandedSize,
                  const TEntryVisitor& visit, const bool& stop);

    std::string targetPath_;
    TCoderContext coder_;
};

// True when `a` and `b` are equal once the letters a-z are taken as A-Z.
bool SameEntryName(const std::string& a, const std::string& b);
// `name` with the letters a-z taken as A-Z.
std::string UpperEntryName(const std::string& name);

}  // namespace gta3
