// Reading a journal back, entry by entry, every rule checked.
#include "Journal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "ByteOrder.h"
#include "Crc32.h"
#include "GameFolder.h"
#include "JournalFormat.h"
#include "Paths.h"
#include "RunNames.h"
#include "TextCompare.h"

namespace gta3 {

using namespace journal_format;

namespace {

// Reads a payload; a read past its end raises EJournalDamaged: the entry's CRC
// holds, so its lengths lie.
class TPayloadReader {
public:
    TPayloadReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint32_t U32() { return ReadLEU32(Take(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() {
        const uint64_t low = U32();
        const uint64_t high = U32();
        return static_cast<int64_t>(low | (high << 32));
    }
    std::string Text() {
        const uint32_t length = U32();
        if (length > kMaxText) throw EJournalDamaged("a text longer than " + std::to_string(kMaxText) + " bytes");
        const uint8_t* bytes = Take(length);
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    TSha256Digest Digest() {
        TSha256Digest digest;
        std::memcpy(digest.data(), Take(digest.size()), digest.size());
        return digest;
    }
    size_t Remaining() const { return size_ - at_; }
    void ExpectEnd() const {
        if (at_ != size_) throw EJournalDamaged("an entry holding more than its fields");
    }

private:
    const uint8_t* Take(size_t count) {
        if (count > size_ - at_) throw EJournalDamaged("an entry whose lengths run past its end");
        const uint8_t* here = data_ + at_;
        at_ += count;
        return here;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// OldBytes entries may follow the entries of a journal of any version.
bool KnownKind(uint32_t kind, uint32_t version) {
    return (kind >= 1 && kind <= (version >= 2 ? 8u : 6u)) || kind == static_cast<uint32_t>(TJournalEntryKind::OldBytes);
}

// Reads one journal entry by entry from its file, keeping what each says.
class TJournalReader {
public:
    TJournalReader(TStream& file, TJournalRun& run, TJournalCheck check)
        : file_(file), run_(run), check_(check), size_(file.Size()) {}

    // Reads the entries after the header; stops at a torn tail, raises
    // EJournalDamaged at an entry that breaks a rule.
    //
    // A torn tail is only the end of the file: the bytes after the last
    // whole entry are torn when they are fewer than an entry needs, or when
    // the entry there runs past the end of the file, or fails its CRC with
    // nothing but zeros after it (space the file system gave the file before
    // a power cut let its bytes reach the disk). An entry whose CRC fails
    // with other bytes after it is damage, never a tail.
    void ReadEntries() {
        int64_t at = kHeaderSize;
        for (;;) {
            run_.ValidLength = at;
            if (at == size_) return;
            if (size_ - at < kEntryHeaderSize + kCrcSize) return MarkTorn();
            uint8_t head[kEntryHeaderSize];
            if (file_.ReadAt(at, head, kEntryHeaderSize) != kEntryHeaderSize)
                throw EReadError("Stream read error: the journal ended early");
            const uint32_t kind = ReadLEU32(head);
            const int64_t length = ReadLEU32(head + 4);
            const int64_t end = at + kEntryHeaderSize + length + kCrcSize;
            if (end > size_) return JudgeFailedEntry(at, kind, length);
            bool whole = false;
            if (!KnownKind(kind, run_.Version)) whole = false;
            else if (kind == static_cast<uint32_t>(TJournalEntryKind::Range)) whole = ReadRange(at, head, length);
            else if (kind == static_cast<uint32_t>(TJournalEntryKind::OldBytes)) whole = ReadOldBytesEntry(at, head, length);
            else whole = ReadSmall(static_cast<TJournalEntryKind>(kind), at, head, length);
            if (!whole) return JudgeFailedEntry(at, kind, length);
            at = end;
        }
    }

private:
    void MarkTorn() { run_.TornTail = true; }

    // The entry at `at` is not whole (cut short, its CRC failing, or of a
    // kind this version does not have): a torn tail or damage, as
    // ReadEntries tells.
    void JudgeFailedEntry(int64_t at, uint32_t kind, int64_t length) {
        const int64_t end = at + kEntryHeaderSize + length + kCrcSize;
        if (end > size_) {
            // Cut short: the entry's head went out before the rest of it,
            // so its length is the one written; one no entry of its kind
            // can have is no tail.
            const bool large = kind == static_cast<uint32_t>(TJournalEntryKind::Range) ||
                               kind == static_cast<uint32_t>(TJournalEntryKind::OldBytes);
            if (KnownKind(kind, run_.Version) && (large || length <= kMaxSmallPayload)) return MarkTorn();
            throw EJournalDamaged("entry at byte " + std::to_string(at));
        }
        if (!KnownKind(kind, run_.Version) && CrcHolds(at, length)) {
            throw EJournalDamaged("an entry of unknown kind " + std::to_string(kind) + " at byte " +
                                  std::to_string(at));
        }
        if (ZeroFrom(end)) return MarkTorn();
        throw EJournalDamaged("entry at byte " + std::to_string(at));
    }

    bool CrcHolds(int64_t at, int64_t length) {
        uint8_t head[kEntryHeaderSize];
        if (file_.ReadAt(at, head, kEntryHeaderSize) != kEntryHeaderSize) return false;
        return CrcOfFile(at + kEntryHeaderSize, length, Crc32(head, kEntryHeaderSize)) == StoredCrc(at, length);
    }

    // Every byte from `at` to the end of the file is zero (none: true).
    bool ZeroFrom(int64_t at) {
        std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(size_ - at, kChunk)));
        while (at < size_) {
            const int64_t take = std::min<int64_t>(size_ - at, static_cast<int64_t>(chunk.size()));
            if (file_.ReadAt(at, chunk.data(), take) != take) return false;
            if (std::any_of(chunk.begin(), chunk.begin() + take, [](uint8_t byte) { return byte != 0; })) return false;
            at += take;
        }
        return true;
    }

    uint32_t StoredCrc(int64_t entryAt, int64_t length) {
        uint8_t crc[kCrcSize];
        if (file_.ReadAt(entryAt + kEntryHeaderSize + length, crc, kCrcSize) != kCrcSize)
            throw EReadError("Stream read error: the journal ended early");
        return ReadLEU32(crc);
    }

    // The CRC of `from` bytes from `at` on, continuing `crc`, read in bounded pieces.
    uint32_t CrcOfFile(int64_t at, int64_t count, uint32_t crc) {
        std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, kChunk)));
        while (count > 0) {
            const int64_t take = std::min<int64_t>(count, static_cast<int64_t>(chunk.size()));
            if (file_.ReadAt(at, chunk.data(), take) != take)
                throw EReadError("Stream read error: the journal ended early");
            crc = Crc32(chunk.data(), static_cast<size_t>(take), crc);
            at += take;
            count -= take;
        }
        return crc;
    }

    // Entries other than Range: small, read whole.
    bool ReadSmall(TJournalEntryKind kind, int64_t at, const uint8_t* head, int64_t length) {
        if (length > kMaxSmallPayload) throw EJournalDamaged("an entry of " + std::to_string(length) + " bytes");
        std::vector<uint8_t> payload(static_cast<size_t>(length));
        if (file_.ReadAt(at + kEntryHeaderSize, payload.data(), length) != length) return false;
        const uint32_t crc = Crc32(payload.data(), payload.size(), Crc32(head, kEntryHeaderSize));
        if (crc != StoredCrc(at, length)) return false;
        TPayloadReader in(payload.data(), payload.size());
        Take(kind, in);
        in.ExpectEnd();
        return true;
    }

    // A Range entry: its fields are read, its old bytes only passed through
    // the CRC (or, when checking all but them, passed over).
    bool ReadRange(int64_t at, const uint8_t* head, int64_t length) {
        const int64_t fieldsLength = std::min<int64_t>(length, 4 + kMaxText + kRangeFixed);
        std::vector<uint8_t> fields(static_cast<size_t>(fieldsLength));
        if (file_.ReadAt(at + kEntryHeaderSize, fields.data(), fieldsLength) != fieldsLength) return false;
        if (check_ == TJournalCheck::Whole) {
            uint32_t crc = Crc32(fields.data(), fields.size(), Crc32(head, kEntryHeaderSize));
            crc = CrcOfFile(at + kEntryHeaderSize + fieldsLength, length - fieldsLength, crc);
            if (crc != StoredCrc(at, length)) return false;
        }
        TPayloadReader in(fields.data(), fields.size());
        TJournalRange range;
        range.Path = in.Text();
        range.Position = in.I64();
        range.TargetLength = in.I64();
        range.NewHash = in.Digest();
        range.Count = in.U32();
        const int64_t fieldsRead = fieldsLength - static_cast<int64_t>(in.Remaining());
        if (range.Count != length - fieldsRead) throw EJournalDamaged("a range whose count is not its entry's");
        range.OldBytesAt = at + kEntryHeaderSize + fieldsRead;
        range.Batch = run_.LastBatch;
        AddRange(std::move(range));
        return true;
    }

    // An OldBytes entry: its fields are read, its bytes only passed through
    // the CRC, which is always checked.
    bool ReadOldBytesEntry(int64_t at, const uint8_t* head, int64_t length) {
        const int64_t fieldsLength = std::min<int64_t>(length, 4 + kMaxText + kOldBytesFixed);
        std::vector<uint8_t> fields(static_cast<size_t>(fieldsLength));
        if (file_.ReadAt(at + kEntryHeaderSize, fields.data(), fieldsLength) != fieldsLength) return false;
        uint32_t crc = Crc32(fields.data(), fields.size(), Crc32(head, kEntryHeaderSize));
        crc = CrcOfFile(at + kEntryHeaderSize + fieldsLength, length - fieldsLength, crc);
        if (crc != StoredCrc(at, length)) return false;
        TPayloadReader in(fields.data(), fields.size());
        TJournalOldBytes old;
        const uint32_t from = in.U32();
        old.Path = in.Text();
        old.Position = in.I64();
        old.Count = in.U32();
        const int64_t fieldsRead = fieldsLength - static_cast<int64_t>(in.Remaining());
        if (old.Count != length - fieldsRead) throw EJournalDamaged("old bytes whose count is not their entry's");
        old.BytesAt = at + kEntryHeaderSize + fieldsRead;
        RequireStarted();
        if (const std::optional<std::string> lexical = LexicalGameName(old.Path)) old.Path = *lexical;
        const TJournalFile* file = FindFile(old.Path);
        if (!file) throw EJournalDamaged("old bytes of \"" + old.Path + "\", a file the run did not write");
        if (old.Position < 0 || old.Position > file->Length || old.Count > file->Length - old.Position)
            throw EJournalDamaged("old bytes of " + old.Path + " past its recorded length");
        if (from < 1 || from > static_cast<uint32_t>(kHighestRunNumber) ||
            (run_.Number > 0 && static_cast<int>(from) >= run_.Number))
            throw EJournalDamaged("old bytes from run " + std::to_string(from) + ", which is not an earlier run");
        old.FromRun = static_cast<int>(from);
        if (run_.OldBytes.size() >= kMaxRanges)
            throw EJournalDamaged("more than " + std::to_string(kMaxRanges) + " entries of old bytes");
        run_.OldBytes.push_back(std::move(old));
        return true;
    }

    // By name, else ignoring ASCII case: a later run may have handed old
    // bytes under the name as found on disk to a journal that kept another
    // letter case.
    const TJournalFile* FindFile(std::string& path) const {
        const size_t hash = std::hash<std::string>()(path);
        for (auto [at, end] = fileIndex_.equal_range(hash); at != end; ++at)
            if (run_.Files[at->second].Path == path) return &run_.Files[at->second];
        for (const TJournalFile& file : run_.Files) {
            if (LowerAscii(file.Path) != LowerAscii(path)) continue;
            path = file.Path;
            return &file;
        }
        return nullptr;
    }

    void AddRange(TJournalRange range) {
        RequireStarted();
        if (run_.Ended) throw EJournalDamaged("a range after the run's end");
        if (run_.Ranges.size() >= kMaxRanges) throw EJournalDamaged("more than " + std::to_string(kMaxRanges) + " ranges");
        if (const std::string fault = JournalPathFault(range.Path); !fault.empty())
            throw EJournalDamaged("the range path \"" + range.Path + "\" " + fault);
        range.Path = *LexicalGameName(range.Path);
        if (range.Position < 0 || range.TargetLength < 0 || range.Position > range.TargetLength ||
            range.Count > range.TargetLength - range.Position)
            throw EJournalDamaged("a range of " + range.Path + " past its recorded length");
        pathBytes_ += range.Path.size();
        if (pathBytes_ > kMaxPathBytes) throw EJournalDamaged("more path text than a journal holds");
        NoteFile(range.Path, range.TargetLength);
        run_.Ranges.push_back(std::move(range));
    }

    // Each file once with its length; one file has one length in a run.
    void NoteFile(const std::string& path, int64_t length) {
        const size_t hash = std::hash<std::string>()(path);
        for (auto [at, end] = fileIndex_.equal_range(hash); at != end; ++at) {
            const TJournalFile& file = run_.Files[at->second];
            if (file.Path != path) continue;
            if (file.Length != length) throw EJournalDamaged("two lengths recorded for " + path);
            return;
        }
        fileIndex_.emplace(hash, run_.Files.size());
        run_.Files.push_back({path, length});
    }

    void RequireStarted() const {
        if (!run_.Started) throw EJournalDamaged("an entry before the Start entry");
    }

    void Take(TJournalEntryKind kind, TPayloadReader& in) {
        switch (kind) {
            case TJournalEntryKind::Start:
                if (run_.Started) throw EJournalDamaged("a second Start entry");
                run_.StartTime = in.I64();
                run_.ModFile = in.Text();
                if (run_.Version >= 3) {
                    const TSha256Digest digest = in.Digest();
                    if (digest != TSha256Digest{}) run_.ModHash = digest;
                }
                run_.Started = true;
                break;
            case TJournalEntryKind::Range:
            case TJournalEntryKind::OldBytes:
                break;  // read by ReadRange and ReadOldBytesEntry
            case TJournalEntryKind::CacheFile: {
                RequireStarted();
                TJournalCacheFile file;
                file.Path = in.Text();
                file.StoredName = in.Text();
                file.Length = in.I64();
                if (run_.CacheFiles.size() >= kMaxCacheFiles) throw EJournalDamaged("too many cache files");
                if (const std::string fault = JournalPathFault(file.Path); !fault.empty())
                    throw EJournalDamaged("the cache file path \"" + file.Path + "\" " + fault);
                if (!IsCacheFileName(file.Path)) throw EJournalDamaged("\"" + file.Path + "\" is no texture-cache file");
                if (!IsStoredName(file.StoredName, run_.FileName))
                    throw EJournalDamaged("\"" + file.StoredName + "\" is not a name of this run's cache files");
                if (file.Length < 0) throw EJournalDamaged("a cache file of negative length");
                run_.CacheFiles.push_back(std::move(file));
                break;
            }
            case TJournalEntryKind::End:
                RequireStarted();
                run_.Ended = true;
                run_.EndTime = in.I64();
                run_.TexturesWritten = in.I32();
                run_.WritesFailed = in.I32();
                break;
            case TJournalEntryKind::UndoBegun: {
                RequireStarted();
                in.I64();
                const uint32_t count = in.U32();
                if (count > in.Remaining() / 4) throw EJournalDamaged("an entry whose lengths run past its end");
                if (count > run_.Ranges.size()) throw EJournalDamaged("undo listing more ranges than the run has");
                std::vector<uint32_t> ranges(count);
                for (uint32_t& range : ranges) {
                    range = in.U32();
                    if (range >= run_.Ranges.size()) throw EJournalDamaged("undo naming a range that is not there");
                }
                run_.UndoBegun = true;
                run_.UndoRanges = std::move(ranges);
                break;
            }
            case TJournalEntryKind::Undone:
                RequireStarted();
                run_.Undone = true;
                run_.UndoneTime = in.I64();
                break;
            case TJournalEntryKind::Batch: {
                RequireStarted();
                const uint32_t number = in.U32();
                if (number > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
                    static_cast<int32_t>(number) <= run_.LastBatch)
                    throw EJournalDamaged("batch numbers that do not rise");
                run_.LastBatch = static_cast<int32_t>(number);
                break;
            }
            case TJournalEntryKind::RangeUpdate: {
                RequireStarted();
                const uint32_t number = in.U32();
                if (number >= run_.Ranges.size()) throw EJournalDamaged("an update of a range that is not there");
                TJournalRange& range = run_.Ranges[number];
                range.NewHash = in.Digest();
                range.Batch = run_.LastBatch;
                break;
            }
        }
    }

    TStream& file_;
    TJournalRun& run_;
    TJournalCheck check_;
    int64_t size_;
    size_t pathBytes_ = 0;
    std::unordered_multimap<size_t, size_t> fileIndex_;  // a path's hash: its place in run_.Files
};

}  // namespace

TJournalRun ReadJournal(TFileSystem& fs, const std::string& path, TJournalCheck check) {
    TJournalRun run;
    run.FileName = path.substr(path.find_last_of("\\/") + 1);
    run.Number = RunNumber(run.FileName);
    if (!fs.IsRegularFileItself(path)) throw EJournalError("\"" + path + "\" is not a regular file");
    const std::unique_ptr<TStream> file = fs.Open(path, TFileMode::ReadDenyWrite);
    const int64_t size = file->Size();
    uint8_t header[kHeaderSize] = {};
    const int64_t held = file->ReadAt(0, header, std::min<int64_t>(size, kHeaderSize));
    const auto magicHeld = static_cast<size_t>(std::min<int64_t>(held, sizeof kMagic));
    if (std::memcmp(header, kMagic, magicHeld) != 0) throw EJournalError("\"" + path + "\" is no undo journal");
    // A header cut short: the run was killed before it could write anything.
    if (held < kHeaderSize || ReadLEU32(header + 12) != Crc32(header, 12)) return run;
    run.Version = ReadLEU32(header + 8);
    if (run.Version < 1 || run.Version > kVersion)
        throw EJournalError("\"" + path + "\" is an undo journal of another version");

    run.ValidLength = kHeaderSize;
    TJournalReader reader(*file, run, check);
    try {
        reader.ReadEntries();
    } catch (const EJournalDamaged& damage) {
        run.Damage = damage.Message();
    }
    // The journal folder lies in the game folder.
    CanonicalRunNames(fs, run, ParentFolder(ParentFolder(path)));
    return run;
}

TJournalRun ReadJournalOrDamage(TFileSystem& fs, const std::string& folder, const std::string& name,
                                TJournalCheck check) {
    try {
        return ReadJournal(fs, JoinPath(folder, name), check);
    } catch (const Exception& error) {
        TJournalRun run;
        run.FileName = name;
        run.Number = RunNumber(name);
        run.Damage = DescribeError(error);
        const auto* open = dynamic_cast<const EFOpenError*>(&error);
        run.InUse = open && open->Kind() == TOpenFailure::InUse;
        return run;
    }
}

std::vector<TJournalRun> ReadJournals(TFileSystem& fs, const std::string& base) {
    std::vector<TJournalRun> runs;
    for (const std::string& name : JournalNames(fs, base))
        runs.push_back(ReadJournalOrDamage(fs, JournalFolder(base), name));
    return runs;
}

void ReadOldBytes(TStream& journal, const TJournalRange& range, int64_t offset, uint8_t* out, int64_t count) {
    if (offset < 0 || count < 0 || offset > range.Count || count > range.Count - offset ||
        journal.ReadAt(range.OldBytesAt + offset, out, count) != count)
        throw EReadError("Stream read error: the journal lacks old bytes of " + range.Path);
}

}  // namespace gta3
