/*
 * Splits a write into the pieces its run has not journaled yet and the ranges it has; a piece must
 * then go through Add, or a later Cover gives it as new again.
 */
#include "JournaledRanges.h"

#include <algorithm>

namespace gta3 {

TJournaledRanges::TCover TJournaledRanges::Cover(const std::string& file, int64_t position, int64_t length) const {
    TCover cover;
    const int64_t end = position + length;
    int64_t at = position;  // the start of what no range met so far holds
    const auto found = byFile_.find(file);
    if (found != byFile_.end()) {
        const std::map<int64_t, uint32_t>& starts = found->second;
        // The range starting before `position` may reach into the write.
        auto range = starts.upper_bound(position);
        if (range != starts.begin()) --range;
        for (; range != starts.end() && range->first < end; ++range) {
            const TRange& held = ranges_[range->second];
            const int64_t heldEnd = held.Position + held.Length;
            if (heldEnd <= position) continue;
            // With [10, 20) held, a write of [5, 30) leaves [5, 10) here and [20, 30) after the
            // loop.
            if (held.Position > at) cover.Uncovered.push_back({at, held.Position - at});
            cover.Overlapped.push_back(range->second);
            at = std::max(at, heldEnd);
        }
    }
    if (at < end) cover.Uncovered.push_back({at, end - at});
    return cover;
}

uint32_t TJournaledRanges::Add(const std::string& file, const TPiece& piece) {
    const auto number = static_cast<uint32_t>(ranges_.size());
    ranges_.push_back({file, piece.Position, piece.Length, {}});
    // A second range at the same position would get a number but no entry here, so Cover would
    // never meet it.
    byFile_[file].emplace(piece.Position, number);
    return number;
}

}  // namespace gta3
