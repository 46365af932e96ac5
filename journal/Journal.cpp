#include "Journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <functional>
#include <limits>
#include <set>
#include <unordered_map>

#include "ByteOrder.h"
#include "Crc32.h"
#include "GameFileSearch.h"
#include "GameFolder.h"
#include "Paths.h"
#include "RunNames.h"
#include "TextCompare.h"

namespace gta3 {

namespace {

constexpr char kMagic[8] = {'G', '3', 'U', 'N', 'D', 'O', '\r', '\n'};
constexpr uint32_t kVersion = 3;  // written; 1 to 3 are read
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

constexpr int kHighestRunNumber = 999999;
constexpr int kRunDigits = 6;
// Numbers passed over when their journal cannot be made, before a run gives up.
constexpr int kCreateAttempts = 16;
constexpr size_t kMaxRanges = 1 << 17;
constexpr size_t kMaxPathBytes = 8 << 20;
constexpr uint32_t kMaxText = 4096;
constexpr size_t kMaxCacheFiles = 16;
constexpr int64_t kMaxSmallPayload = 2 << 20;
// What a Range entry holds before its old bytes, besides its path.
constexpr int64_t kRangeFixed = 4 + 8 + 8 + 32 + 4;
// What an OldBytes entry holds before its bytes, besides its path.
constexpr int64_t kOldBytesFixed = 4 + 4 + 8 + 4;
constexpr size_t kChunk = 64 << 10;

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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number in a name "run-<digits><suffix>" with letter case ignored, or 0.
int NumberIn(const std::string& name, const std::string& suffix, bool exact) {
    const size_t prefix = std::strlen(kPrefix);
    if (name.size() <= prefix + suffix.size()) return 0;
    const std::string head = name.substr(0, prefix);
    const std::string tail = name.substr(name.size() - suffix.size());
    if (exact ? head != kPrefix || tail != suffix : LowerAscii(head) != kPrefix || LowerAscii(tail) != suffix)
        return 0;
    const char* first = name.data() + prefix;
    const char* last = name.data() + name.size() - suffix.size();
    if (exact && last - first != kRunDigits) return 0;
    if (!std::all_of(first, last, IsDigit) || last - first > 9) return 0;
    int number = 0;
    std::from_chars(first, last, number);
    return number >= 1 && number <= kHighestRunNumber ? number : 0;
}

// The run number of a journal's file name as the tool writes it
// ("run-" and six digits, 000001 to 999999, ".journal"), or 0 for any other.
int RunNumber(const std::string& name) { return NumberIn(name, kSuffix, true); }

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

// The run number any name in the journal folder takes, spelled in any letter
// case, as a journal or as a cache file ("run-N.cache-K"); 0 for none.
int TakenNumber(const std::string& name) {
    if (const int number = NumberIn(name, kSuffix, false)) return number;
    const std::string lower = LowerAscii(name);
    const size_t cache = lower.rfind(".cache-");
    return cache == std::string::npos ? 0 : NumberIn(lower.substr(0, cache) + kSuffix, kSuffix, false);
}

std::string RunFileName(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", number);
    return std::string(kPrefix) + digits + kSuffix;
}

std::string Stem(const std::string& journalName) { return journalName.substr(0, journalName.size() - std::strlen(kSuffix)); }

bool IsCacheFileName(const std::string& name) {
    const std::string base = LowerAscii(name.substr(name.find_last_of("\\/") + 1));
    return base == "txd.img" || base == "txd.dir" || base == "caps.dat";
}

// The name a run's cache file K has in the journal folder; K from 1 up to
// the bound, in decimal without leading zeros.
bool IsStoredName(const std::string& stored, const std::string& journalName) {
    const std::string head = Stem(journalName) + ".cache-";
    if (stored.size() <= head.size() || stored.compare(0, head.size(), head) != 0) return false;
    const std::string digits = stored.substr(head.size());
    if (digits.size() > 2 || digits[0] == '0' || !std::all_of(digits.begin(), digits.end(), IsDigit)) return false;
    return std::stoi(digits) <= static_cast<int>(kMaxCacheFiles);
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

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A path component naming the journal folder: in any letter case, with the
// dots and spaces Windows drops from a name's end, or by its short 8.3 form.
bool NamesJournalFolder(std::string part) {
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    part = LowerAscii(part);
    return part == kJournalFolder || part.rfind("gta3pa~", 0) == 0;
}

}  // namespace

// Found in another letter case where the exact name is not there, as every
// game-file name is; what is inside it is then named exactly.
std::string JournalFolder(const std::string& base) { return HostPath(JoinPath(base, kJournalFolder)); }

std::string JournalPathFault(const std::string& path) {
    if (path.empty()) return "is empty";
    if (!StaysInsideGame(path)) return "leads outside the game folder";
    if (path.find('\0') != std::string::npos || path.find(':') != std::string::npos) return "holds a ':' or a NUL";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (NamesJournalFolder(path.substr(start, end - start))) return "lies in " + std::string(kJournalFolder);
        start = end + 1;
    }
    return "";
}

TJournalRun ReadJournal(TFileSystem& fs, const std::string& path, TJournalCheck check) {
    TJournalRun run;
    run.FileName = path.substr(path.find_last_of("\\/") + 1);
    run.Number = RunNumber(run.FileName);
    if (!IsRegularFileItself(path)) throw EJournalError("\"" + path + "\" is not a regular file");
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

std::vector<std::string> JournalNames(TFileSystem& fs, const std::string& base) {
    const std::string folder = JournalFolder(base);
    if (!FolderExists(folder)) return {};
    if (!IsRealFolder(folder)) throw EJournalError("\"" + folder + "\" is a link, not a folder of its own");
    std::vector<std::string> names;
    for (std::string& name : fs.List(folder))
        if (RunNumber(name) > 0) names.push_back(std::move(name));
    // Six digits each: byte order is number order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<TJournalRun> ReadJournals(TFileSystem& fs, const std::string& base) {
    std::vector<TJournalRun> runs;
    for (const std::string& name : JournalNames(fs, base))
        runs.push_back(ReadJournalOrDamage(fs, JournalFolder(base), name));
    return runs;
}

int JournalRunNumber(const std::string& name) { return RunNumber(name); }

std::string ShortModHash(const TJournalRun& run) {
    if (!run.ModHash) return run.Version >= 3 ? "sha256 unknown" : "sha256 not kept";
    return "sha256 " + HexText(run.ModHash->data(), 6);
}

void ReadOldBytes(TStream& journal, const TJournalRange& range, int64_t offset, uint8_t* out, int64_t count) {
    if (offset < 0 || count < 0 || offset > range.Count || count > range.Count - offset ||
        journal.ReadAt(range.OldBytesAt + offset, out, count) != count)
        throw EReadError("Stream read error: the journal lacks old bytes of " + range.Path);
}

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
    if (!IsRealFolder(folder)) throw EJournalError("\"" + folder + "\" is a link, not a folder of its own");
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
