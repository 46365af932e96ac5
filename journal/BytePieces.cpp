/*
 * Keeps byte ranges of game files as disjoint half-open pieces in maps keyed by start, so that a
 * range is found with one ordered lookup and a short walk. The two classes settle overlaps in
 * opposite ways: in TOldBytesMap the last piece added wins, in TByteOwners the first. The order of
 * Add calls therefore decides the result, and EffectiveOldBytes feeds a run's ranges in backwards
 * for that reason. Lookups step back one piece, since a piece starting before a position may reach
 * over it.
 */
#include "BytePieces.h"

#include <algorithm>
#include <set>

namespace gta3 {

// Cuts away what the new piece covers, then inserts it, moving JournalAt along with each start
// that moves. With [0, 100) held at journal offset 1000, adding [40, 60) at 5000 leaves [0, 40) at
// 1000, [40, 60) at 5000 and [60, 100) at 1060.
void TOldBytesMap::Add(int64_t position, int64_t count, int64_t journalAt) {
    if (count <= 0) return;
    const int64_t end = position + count;
    auto at = pieces_.lower_bound(position);
    if (at != pieces_.begin()) {
        const auto before = std::prev(at);
        if (before->second.End > position) {
            const TPiece whole = before->second;
            before->second.End = position;
            if (whole.End > end) pieces_[end] = {whole.End, whole.JournalAt + (end - before->first)};
        }
    }
    at = pieces_.lower_bound(position);
    while (at != pieces_.end() && at->first < end) {
        const TPiece piece = at->second;
        const int64_t start = at->first;
        at = pieces_.erase(at);
        // Only the last covered piece can reach past `end`; its tail stays, under a new start.
        if (piece.End > end) {
            pieces_[end] = {piece.End, piece.JournalAt + (end - start)};
            break;
        }
    }
    pieces_[position] = {end, journalAt};
}

void TOldBytesMap::AddFrom(const TOldBytesMap& other, int64_t position, int64_t count) {
    const int64_t end = position + count;
    auto at = other.pieces_.upper_bound(position);
    if (at != other.pieces_.begin()) --at;
    // Cut out first and added afterwards, so that `other` may be this very map: Add erases pieces
    // the walk would stand on. The journal offsets are carried over, so both maps must speak of
    // the same journal file.
    std::vector<std::pair<int64_t, TPiece>> cut;
    for (; at != other.pieces_.end() && at->first < end; ++at) {
        const int64_t from = std::max(at->first, position);
        const int64_t to = std::min(at->second.End, end);
        if (from < to) cut.push_back({from, {to, at->second.JournalAt + (from - at->first)}});
    }
    for (const auto& [from, piece] : cut) Add(from, piece.End - from, piece.JournalAt);
}

// Bytes that no piece covers stay as the caller gave them.
void TOldBytesMap::Overlay(TStream& journal, int64_t position, uint8_t* bytes, int64_t count) const {
    const int64_t end = position + count;
    auto at = pieces_.upper_bound(position);
    if (at != pieces_.begin()) --at;
    for (; at != pieces_.end() && at->first < end; ++at) {
        const int64_t from = std::max(at->first, position);
        const int64_t to = std::min(at->second.End, end);
        if (from >= to) continue;
        const int64_t length = to - from;
        if (journal.ReadAt(at->second.JournalAt + (from - at->first), bytes + (from - position), length) != length)
            throw EReadError("Stream read error: the journal ended early");
    }
}

void TOldBytesMap::ForEach(const std::function<void(int64_t, int64_t, int64_t)>& take) const {
    for (const auto& [position, piece] : pieces_) take(position, piece.End - position, piece.JournalAt);
}

std::map<std::string, TOldBytesMap> EffectiveOldBytes(const TJournalRun& run, const std::vector<std::string>& paths) {
    const std::set<std::string> wanted(paths.begin(), paths.end());
    std::map<std::string, TOldBytesMap> maps;
    // The first range of a byte wins: added last.
    for (auto range = run.Ranges.rbegin(); range != run.Ranges.rend(); ++range)
        if (wanted.contains(range->Path)) maps[range->Path].Add(range->Position, range->Count, range->OldBytesAt);
    // Added in journal order, so of two entries for one byte the later stands.
    for (const TJournalOldBytes& old : run.OldBytes)
        if (wanted.contains(old.Path)) maps[old.Path].Add(old.Position, old.Count, old.BytesAt);
    return maps;
}

void TByteOwners::Add(const TJournalRun& run, int owner, const std::vector<std::string>& paths) {
    const std::set<std::string> wanted(paths.begin(), paths.end());
    for (const TJournalRange& range : run.Ranges)
        if (wanted.empty() || wanted.contains(range.Path)) Add(range.Path, range.Position, range.Count, owner);
}

// Fills only the gaps between pieces already owned. With [10, 20) owned by 0, adding [5, 30) as 1
// gives 1 the bytes [5, 10) and [20, 30).
void TByteOwners::Add(const std::string& path, int64_t position, int64_t count, int owner) {
    if (count <= 0) return;
    std::map<int64_t, TOwned>& owned = byFile_[path];
    const int64_t end = position + count;
    std::vector<std::pair<int64_t, int64_t>> gaps;
    int64_t at = position;
    auto piece = owned.upper_bound(position);
    if (piece != owned.begin()) --piece;
    for (; piece != owned.end() && piece->first < end; ++piece) {
        if (piece->second.End <= at) continue;
        if (piece->first > at) gaps.push_back({at, piece->first});
        at = std::max(at, piece->second.End);
    }
    if (at < end) gaps.push_back({at, end});
    for (const auto& [from, to] : gaps) owned[from] = {to, owner};
}

// The pieces cover the whole range without a hole. With only [10, 20) owned, by 0, splitting 25
// bytes from 5 gives lengths 5, 10 and 10 with owners -1, 0 and -1.
std::vector<TByteOwners::TPiece> TByteOwners::Split(const std::string& path, int64_t position, int64_t count) const {
    std::vector<TPiece> pieces;
    const int64_t end = position + count;
    int64_t at = position;
    const auto found = byFile_.find(path);
    if (found != byFile_.end()) {
        const std::map<int64_t, TOwned>& owned = found->second;
        auto piece = owned.upper_bound(position);
        if (piece != owned.begin()) --piece;
        for (; piece != owned.end() && piece->first < end; ++piece) {
            const int64_t from = std::max(piece->first, position);
            const int64_t to = std::min(piece->second.End, end);
            if (from >= to) continue;
            if (from > at) pieces.push_back({at, from - at, -1});
            pieces.push_back({from, to - from, piece->second.Owner});
            at = to;
        }
    }
    if (at < end) pieces.push_back({at, end - at, -1});
    return pieces;
}

}  // namespace gta3
