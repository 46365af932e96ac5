// Byte pieces of game files, kept disjoint by their start: where old bytes
// lie in a journal, and which run wrote a byte. Both serve taking a run back
// from among later runs (see Undo.h) and telling what a run would overwrite.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Journal.h"
#include "Stream.h"

namespace gta3 {

// Old bytes of one file by position, each piece naming where its bytes lie
// in one journal file. A piece added later replaces what it covers.
class TOldBytesMap {
public:
    void Add(int64_t position, int64_t count, int64_t journalAt);
    // Adds `other`'s pieces that lie in [position, position + count), cut to it.
    void AddFrom(const TOldBytesMap& other, int64_t position, int64_t count);
    // Puts over `bytes`, the file's bytes from `position`, the pieces'
    // bytes, read from `journal`. Raises EReadError when they are not there.
    void Overlay(TStream& journal, int64_t position, uint8_t* bytes, int64_t count) const;
    // Each piece in file order: its position, length and place in the journal.
    void ForEach(const std::function<void(int64_t position, int64_t count, int64_t journalAt)>& take) const;
    bool Empty() const { return pieces_.empty(); }

private:
    struct TPiece {
        int64_t End;
        int64_t JournalAt;
    };
    std::map<int64_t, TPiece> pieces_;
};

// The old bytes of `run` in each file of `paths`: its ranges' own bytes (a
// byte a version-1 journal holds twice by its first range: the value before
// the run), and its OldBytes entries over them.
std::map<std::string, TOldBytesMap> EffectiveOldBytes(const TJournalRun& run,
                                                      const std::vector<std::string>& paths);

// Which run first wrote each byte of some files, of the runs added: a byte
// belongs to the first run added that wrote it.
class TByteOwners {
public:
    struct TPiece {
        int64_t Position = 0;
        int64_t Count = 0;
        int Owner = -1;  // the number given with the run; -1: no run added wrote it
    };
    // Adds `run`'s ranges of the files in `paths` (all files when empty) as `owner`.
    void Add(const TJournalRun& run, int owner, const std::vector<std::string>& paths = {});
    void Add(const std::string& path, int64_t position, int64_t count, int owner);
    // [position, position + count) of `path` cut where its owner changes, in file order.
    std::vector<TPiece> Split(const std::string& path, int64_t position, int64_t count) const;

private:
    struct TOwned {
        int64_t End;
        int Owner;
    };
    std::map<std::string, std::map<int64_t, TOwned>> byFile_;
};

}  // namespace gta3
