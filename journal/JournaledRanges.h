// The byte ranges one patch run has put in its undo journal, so that every
// byte is journaled at most once per run: a write over bytes the run wrote
// before journals only its pieces that are new, and names the earlier
// ranges it changes (their new-bytes hash is journaled again).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Sha256Digest.h"

namespace gta3 {

class TJournaledRanges {
public:
    struct TRange {
        std::string File;
        int64_t Position = 0;
        int64_t Length = 0;
        TSha256Digest Hash{};  // of its bytes as the run last journaled them
    };
    struct TPiece {
        int64_t Position = 0;
        int64_t Length = 0;
    };
    // What a write of [position, position + length) in `file` meets: the
    // pieces no range holds yet, in file order, and the numbers of the ranges
    // it overlaps, in file order.
    struct TCover {
        std::vector<TPiece> Uncovered;
        std::vector<uint32_t> Overlapped;
    };

    TCover Cover(const std::string& file, int64_t position, int64_t length) const;
    // Adds a range that overlaps none held (a piece Cover gave); gives its
    // number, the count of ranges added before it.
    uint32_t Add(const std::string& file, const TPiece& piece);
    TRange& Range(uint32_t number) { return ranges_.at(number); }
    size_t Count() const { return ranges_.size(); }

private:
    std::vector<TRange> ranges_;  // by number
    // Per file, the ranges by position; disjoint.
    std::map<std::string, std::map<int64_t, uint32_t>> byFile_;
};

}  // namespace gta3
