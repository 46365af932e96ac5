/*
 * Writes and reads a run's undo journal: a header, then entries that each carry a kind, a payload
 * length, the payload and a CRC. The writer gathers entries in pending_, writes them at end_, and
 * moves flushedEnd_ up only when the file has been flushed; a failure falls back to that point.
 * The reader replays the entries in file order into a TJournalRun and stops at the first one that
 * does not check out. The length it accepted, ValidLength, is where Reopen goes on writing.
 */
#include "Journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "ByteOrder.h"
#include "Crc32.h"

namespace gta3 {

namespace {

constexpr char kMagic[8] = {'G', '3', 'U', 'N', 'D', 'O', '\r', '\n'};
constexpr uint32_t kVersion = 2;  // written; 1 is read too
// The 8 bytes of magic, 4 of version and 4 of CRC over those first 12.
constexpr int64_t kHeaderSize = 16;
constexpr int64_t kEntryHeaderSize = 8;
constexpr int64_t kCrcSize = 4;
constexpr const char* kPrefix = "run-";
constexpr const char* kSuffix = ".journal";

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    WriteLE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}
// The low half goes first, as TPayloadReader::I64 expects it.
void Put64(std::vector<uint8_t>& out, int64_t value) {
    const auto v = static_cast<uint64_t>(value);
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    Put32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
void PutBytes(std::vector<uint8_t>& out, const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); }

// Reads a payload; any read past its end raises, which makes the entry unreadable.
class TPayloadReader {
public:
    TPayloadReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t U32() { return ReadLEU32(Take(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() {
        // Two statements, because the low half must be taken first; inside one expression the
        // order of the two reads would not be fixed.
        const uint64_t low = U32();
        const uint64_t high = U32();
        return static_cast<int64_t>(low | (high << 32));
    }
    std::string Text() {
        const uint32_t length = U32();
        // Take checks the length against the payload before a string is made, so a wild length
        // raises instead of allocating.
        const uint8_t* bytes = Take(length);
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    TSha256Digest Digest() {
        TSha256Digest digest;
        std::memcpy(digest.data(), Take(digest.size()), digest.size());
        return digest;
    }
    size_t Remaining() const { return size_ - at_; }
    std::vector<uint8_t> Bytes(size_t count) {
        const uint8_t* bytes = Take(count);
        return std::vector<uint8_t>(bytes, bytes + count);
    }

private:
    const uint8_t* Take(size_t count) {
        // Compared with what is left, not by adding count to at_, which could wrap; at_ never
        // passes size_, so the subtraction cannot.
        if (count > size_ - at_) throw EJournalError("journal entry too short");
        const uint8_t* here = data_ + at_;
        at_ += count;
        return here;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Entries build on the ones before them: a Batch sets LastBatch, which later Range and RangeUpdate
// entries take as their own. A Range, CacheFile, UndoBegun or RangeUpdate is read whole before the
// run changes, so one that is too short leaves nothing of itself behind.
void ReadEntry(TJournalRun& run, TJournalEntryKind kind, TPayloadReader& in) {
    switch (kind) {
        case TJournalEntryKind::Start:
            run.Started = true;
            run.StartTime = in.I64();
            run.ModFile = in.Text();
            break;
        case TJournalEntryKind::Range: {
            TJournalRange range;
            range.Path = in.Text();
            range.Position = in.I64();
            range.TargetLength = in.I64();
            range.NewHash = in.Digest();
            range.OldBytes = in.Bytes(in.U32());
            range.Batch = run.LastBatch;
            run.Ranges.push_back(std::move(range));
            break;
        }
        case TJournalEntryKind::CacheFile: {
            TJournalCacheFile file;
            file.Path = in.Text();
            file.StoredName = in.Text();
            file.Length = in.I64();
            run.CacheFiles.push_back(std::move(file));
            break;
        }
        case TJournalEntryKind::End:
            run.Ended = true;
            run.EndTime = in.I64();
            run.TexturesWritten = in.I32();
            run.WritesFailed = in.I32();
            break;
        case TJournalEntryKind::UndoBegun: {
            // The time is not kept, but must be read to reach the count behind it.
            in.I64();
            const uint32_t count = in.U32();
            // Each range number takes 4 bytes, so with 12 bytes left a count of 4 is refused
            // before the vector is allocated.
            if (count > in.Remaining() / 4) throw EJournalError("journal entry too short");
            std::vector<uint32_t> ranges(count);
            for (uint32_t& range : ranges) range = in.U32();
            run.UndoBegun = true;
            run.UndoRanges = std::move(ranges);
            break;
        }
        case TJournalEntryKind::Undone:
            run.Undone = true;
            in.I64();
            break;
        case TJournalEntryKind::Batch:
            run.LastBatch = in.I32();
            break;
        case TJournalEntryKind::RangeUpdate: {
            const uint32_t number = in.U32();
            const TSha256Digest hash = in.Digest();
            // Ranges are numbered from 0 in the order read, so an update can only name a range
            // that stands before it in the file. The range keeps its old bytes and takes the new
            // hash and the current batch.
            if (number >= run.Ranges.size()) throw EJournalError("journal entry names a range it does not hold");
            run.Ranges[number].NewHash = hash;
            run.Ranges[number].Batch = run.LastBatch;
            break;
        }
    }
}

// Version 1 has kinds 1 to 6, version 2 has 7 and 8 as well; a kind 7 in a version 1 file ends the
// reading there.
bool KnownKind(uint32_t kind, uint32_t version) { return kind >= 1 && kind <= (version == 1 ? 6 : 8); }

// The run number of a journal's file name, or 0 for any other name.
int RunNumber(const std::string& name) {
    const size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kSuffix);
    // At least one character must stand between prefix and suffix, which also keeps the two from
    // overlapping in a short name.
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0)
        return 0;
    int number = 0;
    const char* first = name.data() + prefix;
    const char* last = name.data() + name.size() - suffix;
    const auto [end, error] = std::from_chars(first, last, number);
    // The whole middle must be a number above zero that fits an int: "run-000012.journal" gives
    // 12, "run-12a.journal" gives 0.
    return error == std::errc() && end == last && number > 0 ? number : 0;
}

std::string RunFileName(int number) {
    char digits[16];
    // Padded to at least six digits; a larger number just makes a longer name, which RunNumber
    // reads as well.
    std::snprintf(digits, sizeof digits, "%06d", number);
    return std::string(kPrefix) + digits + kSuffix;
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

TJournalRun ReadJournal(TFileSystem& fs, const std::string& path) {
    const std::unique_ptr<TStream> file = fs.Open(path, TFileMode::ReadDenyWrite);
    const int64_t size = file->Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (file->ReadAt(0, bytes.data(), size) != size) throw EReadError("Stream read error: \"" + path + "\"");

    TJournalRun run;
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole path is
    // the name.
    run.FileName = path.substr(path.find_last_of("\\/") + 1);
    run.Number = RunNumber(run.FileName);
    // A file shorter than the magic is compared on the bytes it has: one that holds just "G3U"
    // passes as a journal cut short, not as a foreign file.
    const auto magicHeld = static_cast<size_t>(std::min<int64_t>(size, sizeof kMagic));
    // An empty file holds no bytes to compare (and no buffer to pass).
    if (magicHeld > 0 && std::memcmp(bytes.data(), kMagic, magicHeld) != 0) throw EJournalError("\"" + path + "\" is no undo journal");
    // A header cut short: the run was killed before it could write anything.
    if (size < kHeaderSize || ReadLEU32(bytes.data() + 12) != Crc32(bytes.data(), 12)) return run;
    run.Version = ReadLEU32(bytes.data() + 8);
    // Looked at only after the header's CRC matched, so a damaged version number is not taken for
    // another version.
    if (run.Version != 1 && run.Version != kVersion)
        throw EJournalError("\"" + path + "\" is an undo journal of another version");

    int64_t at = kHeaderSize;
    run.ValidLength = at;
    // The smallest entry is 12 bytes: kind, length, an empty payload and the CRC.
    while (size - at >= kEntryHeaderSize + kCrcSize) {
        const uint8_t* entry = bytes.data() + at;
        const uint32_t kind = ReadLEU32(entry);
        const int64_t length = ReadLEU32(entry + 4);
        // With 100 bytes left a payload may hold at most 88. A longer one was cut off while being
        // written, and ends the reading.
        if (length > size - at - kEntryHeaderSize - kCrcSize) break;
        const int64_t crcAt = kEntryHeaderSize + length;
        if (!KnownKind(kind, run.Version) || ReadLEU32(entry + crcAt) != Crc32(entry, static_cast<size_t>(crcAt))) break;
        TPayloadReader payload(entry + kEntryHeaderSize, static_cast<size_t>(length));
        try {
            ReadEntry(run, static_cast<TJournalEntryKind>(kind), payload);
        } catch (const EJournalError&) {
            // ValidLength still points at the start of this entry, so a reopened journal writes
            // over it. Entries behind it are not looked for.
            break;
        }
        at += crcAt + kCrcSize;
        run.ValidLength = at;
    }
    return run;
}

std::vector<TJournalRun> ReadJournals(TFileSystem& fs, const std::string& base) {
    const std::string folder = JoinPath(base, kJournalFolder);
    std::vector<std::pair<int, std::string>> files;
    for (const std::string& name : fs.List(folder))
        if (const int number = RunNumber(name)) files.emplace_back(number, name);
    // Sorted by number, not by name: as text, run 1000000 would come before run 999999.
    std::sort(files.begin(), files.end());
    std::vector<TJournalRun> runs;
    for (const auto& [number, name] : files) runs.push_back(ReadJournal(fs, JoinPath(folder, name)));
    return runs;
}

TJournalWriter::TJournalWriter(std::unique_ptr<TStream> file, std::string folder, std::string fileName, int64_t end)
    : file_(std::move(file)), folder_(std::move(folder)), fileName_(std::move(fileName)), end_(end), flushedEnd_(end) {}

std::unique_ptr<TJournalWriter> TJournalWriter::Create(TFileSystem& fs, const std::string& base,
                                                       const std::string& modFile, int64_t startTime) {
    const std::string folder = JoinPath(base, kJournalFolder);
    fs.MakeFolder(folder);
    int next = 1;
    // One above the highest number present, not the first gap: runs 1, 2 and 5 give 6. Names that
    // are no journal count as 0 and change nothing.
    for (const std::string& name : fs.List(folder)) next = std::max(next, RunNumber(name) + 1);
    const std::string fileName = RunFileName(next);
    std::unique_ptr<TStream> file = fs.Open(JoinPath(folder, fileName), TFileMode::Create);

    std::unique_ptr<TJournalWriter> writer(new TJournalWriter(std::move(file), folder, fileName, 0));
    // The header is made in the writer's own buffer, so that it and the Start entry go to the file
    // in one write.
    std::vector<uint8_t>& header = writer->pending_;
    header.assign(kMagic, kMagic + sizeof kMagic);
    Put32(header, kVersion);
    Put32(header, Crc32(header.data(), header.size()));
    const size_t start = writer->BeginEntry(TJournalEntryKind::Start);
    Put64(header, startTime);
    PutText(header, modFile);
    writer->EndEntry(start);
    writer->Flush();
    // The new file's name in its folder, on stable storage too.
    fs.MakeFolder(folder);
    return writer;
}

std::unique_ptr<TJournalWriter> TJournalWriter::Reopen(TFileSystem& fs, const std::string& base,
                                                       const TJournalRun& run) {
    const std::string folder = JoinPath(base, kJournalFolder);
    std::unique_ptr<TStream> file = fs.Open(JoinPath(folder, run.FileName), TFileMode::ReadWriteExclusive);
    // Writing starts at the end of the last entry that was read whole, so a torn tail is
    // overwritten and does not hide the new entries from the reader.
    return std::unique_ptr<TJournalWriter>(new TJournalWriter(std::move(file), folder, run.FileName, run.ValidLength));
}

// An entry is made in place at the end of what is pending: its kind and a
// length filled in once the payload is there, then the CRC over them all.
size_t TJournalWriter::BeginEntry(TJournalEntryKind kind) {
    // An offset, not a pointer, since pending_ may move as it grows.
    const size_t start = pending_.size();
    Put32(pending_, static_cast<uint32_t>(kind));
    Put32(pending_, 0);
    return start;
}

// Everything pending after `start` counts as payload, so an entry must be ended before the next
// begins. The length is filled in first because the CRC covers it. AddBatch, for example, has 12
// bytes pending here: the length becomes 4, the CRC is taken over all 12, and the entry ends up 16
// bytes long.
void TJournalWriter::EndEntry(size_t start) {
    const size_t payload = pending_.size() - start - kEntryHeaderSize;
    WriteLE32(pending_.data() + start + 4, static_cast<uint32_t>(payload));
    Put32(pending_, Crc32(pending_.data() + start, pending_.size() - start));
}

// Must come before the ranges of its batch, as the reader gives them the last number it met.
void TJournalWriter::AddBatch(uint32_t number) {
    const size_t start = BeginEntry(TJournalEntryKind::Batch);
    Put32(pending_, number);
    EndEntry(start);
}

// `range` counts this journal's Range entries from 0; the entry it names must already have been
// added, or the reader stops here.
void TJournalWriter::AddRangeUpdate(uint32_t range, const TSha256Digest& newHash) {
    const size_t start = BeginEntry(TJournalEntryKind::RangeUpdate);
    Put32(pending_, range);
    PutBytes(pending_, newHash.data(), newHash.size());
    EndEntry(start);
}

void TJournalWriter::AddRange(const std::string& path, int64_t position, int64_t targetLength,
                              const uint8_t* oldBytes, const TSha256Digest& newHash, int64_t count) {
    const size_t start = BeginEntry(TJournalEntryKind::Range);
    PutText(pending_, path);
    Put64(pending_, position);
    Put64(pending_, targetLength);
    PutBytes(pending_, newHash.data(), newHash.size());
    Put32(pending_, static_cast<uint32_t>(count));
    // The old bytes, the bulk of the entry, are taken into the CRC where
    // they are and may go to the file straight from there.
    const auto size = static_cast<size_t>(count);
    const size_t headerLength = pending_.size() - start;
    // For a 10-character path and 100 old bytes, headerLength is 8 + 14 + 8 + 8 + 32 + 4 = 74 and
    // the payload length 166.
    WriteLE32(pending_.data() + start + 4, static_cast<uint32_t>(headerLength - kEntryHeaderSize + size));
    // The CRC of the header part is carried on over the old bytes. It is complete before Append,
    // which may write pending_ out and empty it; `start` then points at nothing, so EndEntry
    // cannot be used here.
    const uint32_t crc = Crc32(oldBytes, size, Crc32(pending_.data() + start, headerLength));
    Append(oldBytes, size);
    Put32(pending_, crc);
}

void TJournalWriter::Append(const uint8_t* data, size_t size) {
    // Taken once at its full size: growing it step by step would touch
    // twice the memory.
    if (pending_.capacity() < kWriteAheadLimit) pending_.reserve(kWriteAheadLimit + kWriteAheadLimit / 16);
    // What is pending goes out first, which keeps the file in entry order when the data then
    // bypasses the buffer.
    if (pending_.size() + size > kWriteAheadLimit) WritePending();
    if (size < kWriteAheadLimit) {
        PutBytes(pending_, data, size);
        return;
    }
    WriteOut(data, size);
}

void TJournalWriter::WritePending() {
    // What was pending goes whatever happens; the buffer's memory stays.
    try {
        WriteOut(pending_.data(), pending_.size());
    } catch (...) {
        pending_.clear();
        throw;
    }
    pending_.clear();
}

void TJournalWriter::WriteOut(const uint8_t* data, size_t size) {
    const auto count = static_cast<int64_t>(size);
    bool written = false;
    try {
        // A short write counts as a failure, and end_ moves only after a full one.
        written = count == 0 || file_->WriteAt(end_, data, count) == count;
    } catch (...) {
        Drop();
        throw;
    }
    if (!written) {
        Drop();
        throw EWriteError("Writing the undo journal \"" + fileName_ + "\" failed");
    }
    end_ += count;
}

// Entries written since the last flush that did not complete are dropped:
// the next ones are written over them, so that none of them counts.
void TJournalWriter::Drop() {
    // With flushedEnd_ at 1000 and end_ at 5000, the next entry goes to 1000. Whole entries
    // written in between are lost too, so a caller that still needs them must add them again.
    pending_.clear();
    end_ = flushedEnd_;
}

void TJournalWriter::AddCacheFile(const TJournalCacheFile& file) {
    const size_t start = BeginEntry(TJournalEntryKind::CacheFile);
    PutText(pending_, file.Path);
    PutText(pending_, file.StoredName);
    Put64(pending_, file.Length);
    EndEntry(start);
}

void TJournalWriter::AddEnd(int64_t time, int32_t written, int32_t failed) {
    const size_t start = BeginEntry(TJournalEntryKind::End);
    Put64(pending_, time);
    Put32(pending_, static_cast<uint32_t>(written));
    Put32(pending_, static_cast<uint32_t>(failed));
    EndEntry(start);
}

// The numbers are positions in the run's Ranges, and the reader gets them back in the order given.
void TJournalWriter::AddUndoBegun(int64_t time, const std::vector<uint32_t>& ranges) {
    const size_t start = BeginEntry(TJournalEntryKind::UndoBegun);
    Put64(pending_, time);
    Put32(pending_, static_cast<uint32_t>(ranges.size()));
    for (const uint32_t range : ranges) Put32(pending_, range);
    EndEntry(start);
}

void TJournalWriter::AddUndone(int64_t time) {
    const size_t start = BeginEntry(TJournalEntryKind::Undone);
    Put64(pending_, time);
    EndEntry(start);
}

// Entries count as kept only once this returns; until then a failure drops them.
void TJournalWriter::Flush() {
    WritePending();
    try {
        file_->Flush();
    } catch (...) {
        Drop();
        throw;
    }
    flushedEnd_ = end_;
}

std::string TJournalWriter::CacheFileName(int k) const {
    // Run 12 with k = 3 gives "run-000012.cache-3". Lacking the journal suffix, such a file is
    // passed over when journals are listed or numbered.
    return fileName_.substr(0, fileName_.size() - std::strlen(kSuffix)) + ".cache-" + std::to_string(k);
}

}  // namespace gta3
