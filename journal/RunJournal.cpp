#include "RunJournal.h"

#include <map>
#include <set>
#include <utility>

#include "LocalTime.h"
#include "Paths.h"

namespace gta3 {

TRunJournal::TRunJournal(TFileSystem& fs, std::string base) : fs_(fs), base_(std::move(base)) {}

template <typename TStep> void TRunJournal::Step(TStep&& step) {
    if (failed_) throw EWriteError("The undo journal failed before; nothing more is added");
    try {
        step();
    } catch (...) {
        failed_ = true;
        throw;
    }
}

void TRunJournal::Begin(const std::string& modFile, const TSha256Digest& modHash) {
    Step([&] { writer_ = TJournalWriter::Create(fs_, base_, modFile, NowSeconds(), modHash); });
}

int TRunJournal::RunNumber() const { return writer_ ? JournalRunNumber(HostFileName(writer_->FileName())) : 0; }

TSha256Digest TRunJournal::RangeHash(TStream& file, const TJournaledRanges::TRange& range) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(range.Length));
    if (file.ReadAt(range.Position, bytes.data(), range.Length) != range.Length)
        throw EReadError("Stream read error: \"" + range.File + "\"");
    return Sha256(bytes.data(), bytes.size());
}

void TRunJournal::JournalBatch(const std::vector<TWrite>& writes) {
    Step([&] {
        struct TNewRange {
            uint32_t Number;
            const TWrite* Write;
            int64_t Offset;  // of the range in its write
        };
        std::vector<TNewRange> created;
        // Journaled ranges a write of this batch changes, also those made by one before it.
        std::set<uint32_t> changed;
        std::map<std::string, TStream*> planned;  // each file of the batch, as the batch leaves it
        const auto firstNew = static_cast<uint32_t>(journaled_.Count());
        for (const TWrite& write : writes) {
            planned.emplace(write.File, write.Planned);
            const TJournaledRanges::TCover cover = journaled_.Cover(write.File, write.Position, write.Count);
            changed.insert(cover.Overlapped.begin(), cover.Overlapped.end());
            // No write of the run has touched a new piece yet: the old bytes
            // read there are the file's original ones.
            for (const TJournaledRanges::TPiece& piece : cover.Uncovered)
                created.push_back({journaled_.Add(write.File, piece), &write, piece.Position - write.Position});
        }
        // Each range's hash is of its bytes as the whole batch leaves them.
        for (const TNewRange& range : created) {
            TJournaledRanges::TRange& held = journaled_.Range(range.Number);
            const TWrite& write = *range.Write;
            const bool whole = range.Offset == 0 && held.Length == write.Count;
            if (changed.contains(range.Number))
                held.Hash = RangeHash(*write.Planned, held);
            else if (whole && write.NewHash)
                held.Hash = *write.NewHash;
            else
                held.Hash = Sha256(write.NewBytes + range.Offset, static_cast<size_t>(held.Length));
        }
        std::vector<std::pair<uint32_t, TSha256Digest>> updates;
        for (const uint32_t number : changed) {
            if (number >= firstNew) continue;
            const TJournaledRanges::TRange& held = journaled_.Range(number);
            const TSha256Digest hash = RangeHash(*planned.at(held.File), held);
            if (hash != held.Hash) updates.emplace_back(number, hash);
        }
        if (created.empty() && updates.empty()) return;  // the batch changes no byte

        writer_->AddBatch(batches_++);
        for (const TNewRange& range : created) {
            const TJournaledRanges::TRange& held = journaled_.Range(range.Number);
            writer_->AddRange(held.File, held.Position, range.Write->FileLength, range.Write->OldBytes + range.Offset,
                              held.Hash, held.Length);
        }
        for (const auto& [number, hash] : updates) {
            writer_->AddRangeUpdate(number, hash);
            journaled_.Range(number).Hash = hash;
        }
        writer_->Flush();
    });
}

// A failed write put back the bytes it found (or left them half written):
// the ranges it touched hold other bytes than journaled.
void TRunJournal::AfterFailedWrites(const std::vector<TFailedWrite>& failed, std::vector<TUnread>& unread) {
    Step([&] {
        std::map<uint32_t, size_t> touched;  // range number: the first failed write over it
        for (size_t i = 0; i < failed.size(); ++i)
            for (const uint32_t number : journaled_.Cover(failed[i].File, failed[i].Position, failed[i].Count).Overlapped)
                touched.emplace(number, i);
        std::vector<std::pair<uint32_t, TSha256Digest>> updates;
        for (const auto& [number, write] : touched) {
            try {
                const TSha256Digest hash = RangeHash(*failed[write].Now, journaled_.Range(number));
                if (hash != journaled_.Range(number).Hash) updates.emplace_back(number, hash);
            } catch (const std::exception& error) {
                unread.push_back({write, DescribeError(error)});
            }
        }
        if (updates.empty()) return;
        writer_->AddBatch(batches_++);
        for (const auto& [number, hash] : updates) {
            writer_->AddRangeUpdate(number, hash);
            journaled_.Range(number).Hash = hash;
        }
    });
}

// A file that cannot be moved leaves the journal as it is: the run goes on
// and ends it (a CacheFile entry without its file is told by undo).
void TRunJournal::MoveAside(const std::string& file) {
    if (failed_ || !writer_) throw EWriteError("The undo journal failed before; nothing more is added");
    const std::string path = JoinPath(base_, file);
    TJournalCacheFile entry;
    entry.Path = file;
    entry.StoredName = writer_->CacheFileName(cacheFiles_ + 1);
    const std::optional<TFileStream::TIdentity> identity = fs_.Identity(path);
    if (!identity) throw EFOpenError("Cannot open file \"" + path + "\". It is not there");
    entry.Length = identity->size;
    writer_->AddCacheFile(entry);
    writer_->Flush();
    fs_.RenameNewDurably(path, JoinPath(writer_->FolderPath(), entry.StoredName));
    ++cacheFiles_;
}

void TRunJournal::End(int32_t texturesWritten, int32_t writesFailed) {
    if (failed_ || !writer_) {
        writer_.reset();
        return;
    }
    Step([&] {
        writer_->AddEnd(NowSeconds(), texturesWritten, writesFailed);
        writer_->Flush();
    });
    writer_.reset();
}

}  // namespace gta3
