// Appending to a journal: a new run's, or one read back.
#include "Journal.h"

#include <algorithm>
#include <set>

#include "ByteOrder.h"
#include "Crc32.h"
#include "JournalFormat.h"
#include "Paths.h"

namespace gta3 {

using namespace journal_format;

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    WriteLE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}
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

// The SHA-256 of the file `path`, read in bounded pieces; zeros when it
// cannot be read.
TSha256Digest FileDigest(TFileSystem& fs, const std::string& path) {
    try {
        const std::unique_ptr<TStream> file = fs.Open(path, TFileMode::ReadDenyWrite);
        std::vector<uint8_t> piece(kChunk);
        TSha256 hash;
        for (int64_t at = 0;;) {
            const int64_t got = file->ReadAt(at, piece.data(), static_cast<int64_t>(piece.size()));
            if (got <= 0) break;
            hash.Update(piece.data(), static_cast<size_t>(got));
            at += got;
        }
        return hash.Finish();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

TJournalWriter::TJournalWriter(std::unique_ptr<TStream> file, std::string folder, std::string fileName, int64_t end)
    : file_(std::move(file)), folder_(std::move(folder)), fileName_(std::move(fileName)), end_(end) {}

std::unique_ptr<TJournalWriter> TJournalWriter::Create(TFileSystem& fs, const std::string& base,
                                                       const std::string& modFile, int64_t startTime) {
    return Create(fs, base, modFile, startTime, FileDigest(fs, modFile));
}

std::unique_ptr<TJournalWriter> TJournalWriter::Create(TFileSystem& fs, const std::string& base,
                                                       const std::string& modFile, int64_t startTime,
                                                       const TSha256Digest& modHash) {
    const std::string folder = JournalFolder(base);
    fs.MakeFolder(folder);
    if (!fs.IsRealFolder(folder)) throw EJournalError("\"" + folder + "\" is a link, not a folder of its own");
    // One above the newest journal's number (its name in any letter case),
    // passing over every number another name in the folder takes (a cache
    // file, a journal's name in another case), so that a new journal and
    // its cache files never meet an existing name however the system
    // compares names; past the last number, from the first free one.
    std::set<int> taken;
    int next = 1;
    for (const std::string& name : fs.List(folder)) {
        if (const int number = TakenNumber(name)) taken.insert(number);
        next = std::max(next, NumberIn(name, kSuffix, false) + 1);
    }
    std::unique_ptr<TStream> file;
    std::string fileName;
    std::string reason = "no run number is left";
    int attempts = 0;
    for (int step = 0; step < kHighestRunNumber && attempts < kCreateAttempts && !file; ++step) {
        const int number = (next - 1 + step) % kHighestRunNumber + 1;
        if (taken.contains(number)) continue;
        ++attempts;
        fileName = RunFileName(number);
        try {
            file = fs.Open(JoinPath(folder, fileName), TFileMode::CreateNew);
        } catch (const EFOpenError& error) {
            reason = error.what();
        }
    }
    if (!file) throw EJournalError("No new journal can be made in \"" + folder + "\": " + reason);

    std::unique_ptr<TJournalWriter> writer(new TJournalWriter(std::move(file), folder, fileName, 0));
    std::vector<uint8_t>& header = writer->pending_;
    header.assign(kMagic, kMagic + sizeof kMagic);
    Put32(header, kVersion);
    Put32(header, Crc32(header.data(), header.size()));
    const size_t start = writer->BeginEntry(TJournalEntryKind::Start);
    Put64(header, startTime);
    PutText(header, modFile);
    PutBytes(header, modHash.data(), modHash.size());
    writer->EndEntry(start);
    writer->Flush();
    // The new file's name in its folder, on stable storage too.
    fs.MakeFolder(folder);
    return writer;
}

std::unique_ptr<TJournalWriter> TJournalWriter::Reopen(TFileSystem& fs, const std::string& base,
                                                       const TJournalRun& run) {
    const std::string folder = JournalFolder(base);
    std::unique_ptr<TStream> file = fs.Open(JoinPath(folder, run.FileName), TFileMode::ReadWriteExclusive);
    // Appending goes after the last whole entry as read; anything there
    // besides a torn tail was written since it was read, or never read
    // whole, and is not written over.
    const int64_t size = file->Size();
    if (size < run.ValidLength || (size > run.ValidLength && !run.TornTail))
        throw EJournalError("\"" + run.FileName + "\" changed since it was read");
    return std::unique_ptr<TJournalWriter>(new TJournalWriter(std::move(file), folder, run.FileName, run.ValidLength));
}

// An entry is made in place at the end of what is pending: its kind and a
// length filled in once the payload is there, then the CRC over them all.
size_t TJournalWriter::BeginEntry(TJournalEntryKind kind) {
    const size_t start = pending_.size();
    Put32(pending_, static_cast<uint32_t>(kind));
    Put32(pending_, 0);
    return start;
}

void TJournalWriter::EndEntry(size_t start) {
    const size_t payload = pending_.size() - start - kEntryHeaderSize;
    WriteLE32(pending_.data() + start + 4, static_cast<uint32_t>(payload));
    Put32(pending_, Crc32(pending_.data() + start, pending_.size() - start));
}

void TJournalWriter::AddBatch(uint32_t number) {
    const size_t start = BeginEntry(TJournalEntryKind::Batch);
    Put32(pending_, number);
    EndEntry(start);
}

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
    EndEntryWithBytes(start, oldBytes, static_cast<size_t>(count));
}

// The bytes, the bulk of the entry, are taken into the CRC where they are
// and may go to the file straight from there.
void TJournalWriter::EndEntryWithBytes(size_t start, const uint8_t* bytes, size_t size) {
    const size_t headerLength = pending_.size() - start;
    WriteLE32(pending_.data() + start + 4, static_cast<uint32_t>(headerLength - kEntryHeaderSize + size));
    const uint32_t crc = Crc32(bytes, size, Crc32(pending_.data() + start, headerLength));
    Append(bytes, size);
    Put32(pending_, crc);
}

void TJournalWriter::Append(const uint8_t* data, size_t size) {
    // Taken once at its full size: growing it step by step would touch
    // twice the memory.
    if (pending_.capacity() < kWriteAheadLimit) pending_.reserve(kWriteAheadLimit + kWriteAheadLimit / 16);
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
    RequireSound();
    const auto count = static_cast<int64_t>(size);
    bool written = false;
    try {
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

// After a write or flush that failed, the file may hold any part of what
// was written since the last flush: a torn tail, as a killed run leaves.
// Nothing more is appended, since anything appended would go after that
// tail (making it damage) or over it (writing journal bytes twice).
void TJournalWriter::Drop() {
    pending_.clear();
    failed_ = true;
}

void TJournalWriter::RequireSound() const {
    if (failed_) throw EWriteError("Writing the undo journal \"" + fileName_ + "\" failed before; nothing more is added");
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

void TJournalWriter::AddOldBytes(int fromRun, const std::string& path, int64_t position, const uint8_t* bytes,
                                 int64_t count) {
    const size_t start = BeginEntry(TJournalEntryKind::OldBytes);
    Put32(pending_, static_cast<uint32_t>(fromRun));
    PutText(pending_, path);
    Put64(pending_, position);
    Put32(pending_, static_cast<uint32_t>(count));
    EndEntryWithBytes(start, bytes, static_cast<size_t>(count));
}

void TJournalWriter::Flush() {
    RequireSound();
    WritePending();
    try {
        file_->Flush();
    } catch (...) {
        Drop();
        throw;
    }
}

std::string TJournalWriter::CacheFileName(int k) const {
    return Stem(fileName_) + ".cache-" + std::to_string(k);
}

}  // namespace gta3
