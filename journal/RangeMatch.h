// Whether a journaled range still holds what its run wrote, or the bytes it
// found there: the question behind both `undo` and `history --run`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Journal.h"

namespace gta3 {

// What the range's bytes match: its old bytes, the hash of its new ones
// (both, where the run wrote the bytes that were there), or neither.
struct TRangeMatch {
    bool Old = false;
    bool New = false;
};

// Reads the range's bytes as they are now through `readNow` (position,
// buffer, count; false when the file ends first) and its old bytes through
// `readOld` (offset in the range, buffer, count), at most 64 KB at a time,
// so that a range of any length costs a bounded buffer. None when `readNow`
// comes up short.
using TReadNow = std::function<bool(int64_t position, uint8_t* out, int64_t count)>;
using TReadOld = std::function<void(int64_t offset, uint8_t* out, int64_t count)>;
std::optional<TRangeMatch> MatchRange(const TJournalRange& range, const TReadNow& readNow, const TReadOld& readOld);

}  // namespace gta3
