// Checking one manifest record against the game file and overwriting its
// texture in place.
//
// The replacement is a whole texture as the TXD holds it, from its header to
// the end of its pixel data: ExpectedSize bytes, the data length read back
// from the game file plus the header length (1140 when the manifest's Bits
// is 8, else 116). It is written over the same bytes at the texture's FPos;
// the closing chunk and every other byte of the file stay as they are.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LimitedMemoryStream.h"
#include "ModArchive.h"
#include "TypedTables.h"
#include "RunObserver.h"
#include "Stream.h"

namespace gta3 {

// Memory one record after another works in: the expanded replacement and
// the texture's bytes as the game file held them (its header, and the old
// bytes kept for putting back). A record that passes its checks takes both
// into its planned write, without copying them; a skipped record leaves
// them to the next. Once a write is done its memory comes back as a spare,
// and a later record's bytes go into the smallest spare that holds them:
// batch after batch works in the same memory instead of taking it afresh
// (and having the system clear every page of it again).
class TInjectionBuffers {
public:
    TLimitedMemoryStream Replacement;
    std::vector<uint8_t> OldBytes;

    // Gives Replacement, and OldBytes, room for `size` bytes from the spares
    // where one holds them and the buffer does not.
    void PrepareReplacement(int64_t size);
    void PrepareOldBytes(int64_t size);
    // Takes back the memory of a write that is done.
    void Recycle(std::vector<uint8_t>&& newBytes, std::vector<uint8_t>&& oldBytes);

private:
    // Spares are kept up to this many bytes of room; more is given back.
    static constexpr size_t kSpareLimit = 16 << 20;

    void Keep(std::vector<uint8_t>&& memory);
    // The smallest spare with room for `size` bytes, taken out; none (an
    // empty vector) if no spare has that room.
    std::vector<uint8_t> TakeSpare(size_t size);

    std::vector<std::vector<uint8_t>> spares_;
    size_t spareBytes_ = 0;
};

struct TInjectionContext {
    TPatchTables& Tables;      // current ManifestTable record; the group's index
    TStream& Target;           // the group's target file, open for reading and writing
    int64_t TargetSize;        // Target's length (no injection changes it)
    bool IsLoneTxd;            // the target is a lone TXD file, not an IMG archive
    TModArchive& Archive;
    TOpenMod& Mod;  // the run's mod, open from its start to its end
    TRunObserver& Log;
    TInjectionBuffers& Buffers;
};

// A record that passed every check, waiting to be written.
struct TPlannedWrite {
    std::string Line;                // its "Check OK, Injecting %1/%2 " line
    std::string TxdName, TextureName;  // as that line shows them (lowered)
    std::string Entry;                 // the mod entry, as UpperEntryName gives it
    int64_t Position = 0;
    int HeaderLength = 0;  // as the record's Bits asks
    int64_t Length = 0;    // of the replacement
    // The very bytes of this replacement are in place already (see
    // TPlacedEntries): nothing was expanded, nothing is to be written, and
    // NewBytes and OldBytes are empty.
    bool AlreadyInPlace = false;
    uint64_t PlacedBy = 0;  // then: the number of the write that placed them
    std::vector<uint8_t> NewBytes;
    // The bytes the write replaces, as the target held them when checked.
    std::vector<uint8_t> OldBytes;
    // Set when the old bytes could not be read: the record is not written,
    // and this is its line's suffix.
    std::string ReadFailure;
};

// What the checks made of one record: the line of a skipped record, or the
// write it asks for.
struct TCheckedRecord {
    std::string SkipLine;
    TRecordKind SkipKind = TRecordKind::TextureNotFound;
    std::string Subject;  // what SkipLine names after its words
    std::optional<TPlannedWrite> Write;
};

// The replacements a run has put in place (or planned) in one target file:
// by position, the mod entry, the header length it was checked with, its
// length and the number the run gave the write. A record asking for the
// same entry at the same place with the same header and length reads the
// same header word and passed every check that needs the replacement's
// bytes: it needs no expansion, and where nothing has written since, no
// write. Placing one forgets every one it overlaps.
class TPlacedEntries {
public:
    struct TPlaced {
        std::string Entry;  // as UpperEntryName gives it
        int HeaderLength = 0;
        int64_t Length = 0;
        uint64_t Write = 0;
    };
    // What is placed at `position`, if anything.
    const TPlaced* Find(int64_t position) const;
    void Place(int64_t position, const TPlaced& placed);
    // Forgets what the write numbered `write` placed at `position`: it was not written.
    void Forget(int64_t position, uint64_t write);
    void Clear() { placed_.clear(); }

private:
    std::map<int64_t, TPlaced> placed_;  // disjoint
};

enum class TInjectionOutcome {
    Skipped,      // a check failed; nothing written
    Written,      // the replacement is in place
    WriteFailed,  // the write failed (the old bytes put back, if they could be)
};

// Handles the current ManifestTable record; every outcome is one log line.
// Beyond the names and sizes checks, a record is skipped, nothing written,
// when its write would leave the texture's place: run past the end of the
// target file, of the IMG entry that holds the texture, or of the bytes the
// index measured for the texture; and when the replacement's own data-length
// word is not the texture's. The replacement's expansion stops one byte past
// what the record can use. A write that fails is undone by writing back the
// bytes it replaced; the record's line says so.
TInjectionOutcome InjectTexture(const TInjectionContext& context);

// InjectTexture's two halves. CheckTexture does every check, reading the
// target and expanding the replacement, and logs nothing; where `placed`
// holds the record's entry at its texture's place with the length the
// header read back asks for, the write is AlreadyInPlace: the checks that
// need no replacement bytes are made as for any record, and those bytes
// passed the others when they were placed. WriteTexture
// overwrites the bytes and, if that fails, writes the old ones back; it gives
// the suffix of the record's line (" - OK!" when the new bytes are in place).
TCheckedRecord CheckTexture(const TInjectionContext& context, const TPlacedEntries* placed = nullptr);
struct TWriteResult {
    std::string Suffix;
    bool Written = false;
};
TWriteResult WriteTexture(TStream& target, const TPlannedWrite& write);

// The target as it will be once the planned writes are done, for checking
// the records of a batch before any of them is written: reads see the new
// bytes of the writes added so far; writes take nothing. The writes must
// outlive the view.
class TPlannedView final : public TStream {
public:
    explicit TPlannedView(TStream& target) : target_(target) {}
    void Add(const TPlannedWrite& write) { writes_.push_back(&write); }
    void Clear() { writes_.clear(); }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return target_.Size(); }
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;

private:
    TStream& target_;
    std::vector<const TPlannedWrite*> writes_;
    int64_t position_ = 0;
};

}  // namespace gta3
