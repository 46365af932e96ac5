#include "RunDetails.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "ByteOrder.h"
#include "BytePieces.h"
#include "GameFolder.h"
#include "History.h"
#include "IndexLimits.h"
#include "Paths.h"
#include "RangeMatch.h"
#include "TextCompare.h"
#include "Undo.h"

namespace gta3 {

namespace {

// The IMG directory file's records (see game/ImgDirectoryIndex.h): uint32
// offset and uint32 length in 2048-byte sectors, then a 24-byte name.
constexpr int64_t kImgSectorSize = 2048;
constexpr int64_t kImgDirectoryRecordSize = 32;

std::string ShownPath(std::string path) { return WindowsName(std::move(path)); }

// The journal name of run `number` in `base`, or none.
std::optional<std::string> JournalNamed(TFileSystem& fs, const std::string& base, int number) {
    for (const std::string& name : JournalNames(fs, base))
        if (JournalRunNumber(name) == number) return name;
    return std::nullopt;
}

// The texture whose bytes start at `position` of the opened game file: the
// name in its texture-native header (chunk header, struct header, platform
// and filter words, then 32 bytes of name), or empty when none starts there
// (a range may be the piece of a texture another write of its run began).
std::string TextureAt(TStream& file, int64_t position) {
    uint8_t header[64] = {};
    if (file.ReadAt(position, header, sizeof header) != static_cast<int64_t>(sizeof header)) return "";
    if (ReadLEU32(header) != 0x15 || ReadLEU32(header + 12) != 0x01) return "";
    std::string name(reinterpret_cast<const char*>(header + 32), 32);
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    return name;
}

// The names of the IMG entries (TXDs) of the archives a run wrote, each
// archive's directory file read once however many ranges ask.
class TImgEntryNames {
public:
    explicit TImgEntryNames(TGameFolder& game) : game_(game) {}

    // The name of the entry that holds `position` of the IMG archive
    // `imgPath` (a game file's name), from the directory file beside it;
    // empty when none does.
    std::string At(const std::string& imgPath, int64_t position) {
        auto found = directories_.find(imgPath);
        if (found == directories_.end()) found = directories_.emplace(imgPath, Read(imgPath)).first;
        const TDirectory& directory = found->second;
        // By start; back from the last entry starting at or before the
        // position, while some entry so far still reaches past it.
        auto at = std::upper_bound(directory.Entries.begin(), directory.Entries.end(), position,
                                   [](int64_t p, const TEntry& entry) { return p < entry.Start; });
        for (auto i = static_cast<size_t>(at - directory.Entries.begin()); i-- > 0 && directory.ReachBefore[i] > position;)
            if (directory.Entries[i].End > position) return directory.Entries[i].Name;
        return "";
    }

private:
    struct TEntry {
        int64_t Start = 0;
        int64_t End = 0;
        std::string Name;
    };
    struct TDirectory {
        std::vector<TEntry> Entries;      // by start
        std::vector<int64_t> ReachBefore;  // the farthest end of the entries up to each
    };

    TDirectory Read(const std::string& imgPath) {
        TDirectory directory;
        try {
            const std::unique_ptr<TStream> dir =
                game_.OpenGameFile(imgPath.substr(0, imgPath.size() - 4) + ".dir", TFileMode::ReadDenyWrite);
            std::vector<uint8_t> records(static_cast<size_t>(kImgDirectoryRecordSize) * 2048);
            for (int64_t at = 0; static_cast<int64_t>(directory.Entries.size()) < kMaxImgDirectoryEntries;) {
                const int64_t got = dir->ReadAt(at, records.data(), static_cast<int64_t>(records.size()));
                if (got < kImgDirectoryRecordSize) break;
                for (int64_t r = 0; r + kImgDirectoryRecordSize <= got; r += kImgDirectoryRecordSize) {
                    const uint8_t* record = records.data() + r;
                    TEntry entry;
                    entry.Start = int64_t{ReadLEU32(record)} * kImgSectorSize;
                    entry.End = entry.Start + int64_t{ReadLEU32(record + 4)} * kImgSectorSize;
                    entry.Name.assign(reinterpret_cast<const char*>(record + 8), 24);
                    entry.Name.resize(std::min(entry.Name.find('\0'), entry.Name.size()));
                    directory.Entries.push_back(std::move(entry));
                }
                at += got - got % kImgDirectoryRecordSize;
            }
        } catch (const std::exception&) {
        }
        std::stable_sort(directory.Entries.begin(), directory.Entries.end(),
                         [](const TEntry& a, const TEntry& b) { return a.Start < b.Start; });
        int64_t reach = 0;
        for (const TEntry& entry : directory.Entries) directory.ReachBefore.push_back(reach = std::max(reach, entry.End));
        return directory;
    }

    TGameFolder& game_;
    std::map<std::string, TDirectory> directories_;
};

// The game files of one run and its journal, each opened once (the game
// folder's door looks at the journal folder on every open), or why not.
class TOpenedFiles {
public:
    TOpenedFiles(TFileSystem& fs, TGameFolder& game, std::string journal)
        : fs_(fs), game_(game), journalPath_(std::move(journal)) {}

    // The game file `path`; raises what opening it raised.
    TStream& Game(const std::string& path) {
        auto found = files_.find(path);
        if (found == files_.end()) found = files_.emplace(path, Opened([&] {
                                                    return game_.OpenGameFile(path, TFileMode::ReadDenyWrite);
                                                })).first;
        return Get(found->second);
    }
    TStream& Journal() {
        if (!journal_) journal_ = Opened([&] { return fs_.Open(journalPath_, TFileMode::ReadDenyWrite); });
        return Get(*journal_);
    }

private:
    struct TOpened {
        std::unique_ptr<TStream> File;
        std::exception_ptr Failure;
    };
    template <class Open>
    static TOpened Opened(const Open& open) {
        try {
            return {open(), nullptr};
        } catch (const std::exception&) {
            return {nullptr, std::current_exception()};
        }
    }
    static TStream& Get(const TOpened& opened) {
        if (opened.Failure) std::rethrow_exception(opened.Failure);
        return *opened.File;
    }

    TFileSystem& fs_;
    TGameFolder& game_;
    std::string journalPath_;
    std::map<std::string, TOpened> files_;
    std::optional<TOpened> journal_;
};

// "TXD/texture" of the range, as much of it as can be told.
std::string TextureName(TOpenedFiles& files, const TJournalRange& range, TImgEntryNames& imgNames) {
    try {
        const std::string texture = TextureAt(files.Game(range.Path), range.Position);
        if (texture.empty()) return "";
        const bool img = LowerAscii(PathExtension(range.Path)) == ".img";
        const std::string txd = img ? imgNames.At(range.Path, range.Position) : HostFileName(range.Path);
        return (txd.empty() ? "?" : txd) + "/" + texture;
    } catch (const std::exception&) {
        return "";
    }
}

// What a range no later run wrote over holds now: the run's bytes, its old
// bytes, or something else.
std::string HeldBy(TOpenedFiles& files, const TJournalRun& run, const TJournalRange& range) {
    try {
        TStream& file = files.Game(range.Path);
        if (file.Size() != range.TargetLength) return "its file has another length now";
        TStream& journal = files.Journal();
        const std::map<std::string, TOldBytesMap> ownOld = [&] {
            TJournalRun overrides;
            overrides.OldBytes = run.OldBytes;
            return EffectiveOldBytes(overrides, {range.Path});
        }();
        const auto ownOldHere = ownOld.find(range.Path);
        const std::optional<TRangeMatch> match = MatchRange(
            range, [&](int64_t at, uint8_t* now, int64_t take) { return file.ReadAt(at, now, take) == take; },
            [&](int64_t offset, uint8_t* old, int64_t take) {
                ReadOldBytes(journal, range, offset, old, take);
                if (ownOldHere != ownOld.end()) ownOldHere->second.Overlay(journal, range.Position + offset, old, take);
            });
        if (!match) return "its file ends before it";
        if (match->New) return "holds run " + std::to_string(run.Number) + "'s bytes";
        return match->Old ? "holds its old bytes" : "changed since the run";
    } catch (const std::exception& error) {
        return "cannot be read: " + DescribeError(error);
    }
}

}  // namespace

std::optional<std::vector<std::string>> RunDetailLines(TFileSystem& fs, const std::string& base, int number) {
    const std::optional<std::string> name = JournalNamed(fs, base, number);
    if (!name) return std::nullopt;
    const std::string folder = JournalFolder(base);
    const TJournalRun run = ReadJournalOrDamage(fs, folder, *name);
    std::vector<std::string> lines{HistoryLine(run, base, fs)};
    if (run.Damaged() || !run.Started) return lines;

    // The still-applied later runs, by who first wrote each byte.
    std::vector<std::string> paths;
    for (const TJournalFile& file : run.Files) paths.push_back(file.Path);
    TByteOwners owners;
    std::vector<int> numbers;
    if (!run.Undone) {
        for (const std::string& later : JournalNames(fs, base)) {
            if (JournalRunNumber(later) <= number) continue;
            const TJournalRun next = ReadJournalOrDamage(fs, folder, later, TJournalCheck::SkipOldBytes);
            if (!next.Applied()) continue;
            owners.Add(next, static_cast<int>(numbers.size()), paths);
            numbers.push_back(next.Number);
        }
    }
    TGameFolder game(fs, base);
    TImgEntryNames imgNames(game);
    TOpenedFiles files(fs, game, JoinPath(folder, run.FileName));
    for (const TJournalRange& range : run.Ranges) {
        std::string state;
        if (run.Undone) {
            state = "taken back";
        } else {
            std::vector<int> by;
            int64_t kept = 0;
            for (const TByteOwners::TPiece& piece : owners.Split(range.Path, range.Position, range.Count)) {
                if (piece.Owner < 0) continue;
                kept += piece.Count;
                const int owner = numbers[static_cast<size_t>(piece.Owner)];
                if (std::find(by.begin(), by.end(), owner) == by.end()) by.push_back(owner);
            }
            if (by.empty()) {
                state = HeldBy(files, run, range);
            } else {
                state = kept == range.Count ? "overwritten by run " : "partly overwritten by run ";
                for (size_t i = 0; i < by.size(); ++i) state += (i ? ", " : "") + std::to_string(by[i]);
            }
        }
        std::string line = "  " + ShownPath(range.Path);
        if (const std::string texture = TextureName(files, range, imgNames); !texture.empty()) line += "  " + texture;
        line += "  at " + std::to_string(range.Position) + "  " + std::to_string(range.Count) + " bytes  " + state;
        lines.push_back(std::move(line));
    }
    return lines;
}

TForgetOutcome ForgetRun(TFileSystem& fs, const std::string& base, int number, const TLockWaiting& waiting) {
    const TGameFolderLock lock(fs, base, waiting, false);
    TForgetOutcome outcome;
    const std::string folder = JournalFolder(base);
    const std::optional<std::string> name = JournalNamed(fs, base, number);
    const std::string run = "run " + std::to_string(number);
    if (!name) {
        outcome.Line = "no " + run + " in " + folder;
        return outcome;
    }
    const TJournalRun read = ReadJournalOrDamage(fs, folder, *name);
    std::string why;
    if (read.InUse) {
        // Another program writes it: never dropped from under it.
        outcome.Line = run + " is in use by another program; forget drops only stale or damaged runs";
        return outcome;
    } else if (read.Damaged()) {
        why = "damaged (" + read.Damage + ")";
    } else if (!read.Started) {
        outcome.Line = run + " wrote nothing and blocks nothing; forget drops only stale or damaged runs";
        return outcome;
    } else if (read.Undone) {
        outcome.Line = run + " is taken back and blocks nothing; forget drops only stale or damaged runs";
        return outcome;
    } else if (const std::string stale = StaleReason(read, base, fs); !stale.empty()) {
        why = "stale: " + stale;
    } else {
        outcome.Line = run + " is still applied: gta3patch undo --run " + std::to_string(number) +
                       " takes it back; forget drops only stale or damaged runs";
        return outcome;
    }
    fs.DeleteDurably(JoinPath(folder, *name));
    outcome.Forgotten = true;
    outcome.Line = run + " forgotten (" + why + "): " + *name + " removed from " + folder;
    if (!read.CacheFiles.empty()) outcome.Line += "; its texture cache files stay there";
    return outcome;
}

}  // namespace gta3
