/*
 * Compares a range's present bytes with its old bytes and with the journaled hash of its new ones,
 * in a single pass over both, piece by piece.
 */
#include "RangeMatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gta3 {

std::optional<TRangeMatch> MatchRange(const TJournalRange& range, const TReadNow& readNow, const TReadOld& readOld) {
    constexpr int64_t kPiece = 64 << 10;
    const auto size = static_cast<size_t>(std::min(range.Count, kPiece));
    std::vector<uint8_t> now(size), old(size);
    bool same = true;
    TSha256 hash;
    for (int64_t done = 0; done < range.Count;) {
        const int64_t take = std::min<int64_t>(range.Count - done, kPiece);
        if (!readNow(range.Position + done, now.data(), take)) return std::nullopt;
        readOld(done, old.data(), take);
        // Once a piece differs the compare is skipped, but reading goes on, since the hash needs
        // every byte.
        same = same && std::memcmp(now.data(), old.data(), static_cast<size_t>(take)) == 0;
        hash.Update(now.data(), static_cast<size_t>(take));
        done += take;
    }
    return TRangeMatch{same, hash.Finish() == range.NewHash};
}

}  // namespace gta3
