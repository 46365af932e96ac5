#include "Apply.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "ForeignArchives.h"
#include "GameFileSearch.h"
#include "GameFolder.h"
#include "ImgDirectoryIndex.h"
#include "GameFolderLock.h"
#include "Journal.h"
#include "JournaledRanges.h"
#include "LocalTime.h"
#include "Manifest.h"
#include "MessageTemplate.h"
#include "ModArchive.h"
#include "TypedTables.h"
#include "Paths.h"
#include "TextCompare.h"
#include "TextureIndex.h"
#include "TextureInjection.h"
#include "WorkerThread.h"

namespace gta3 {

namespace {

// Where the game keeps its texture cache, relative to the game folder.
constexpr const char* kCacheFiles[] = {"models/txd.img", "models/txd.dir", "data/CAPS.DAT"};

// The manifest record as one text, to find it again after the sort.
std::string RecordKey(const TManifestRow& row) {
    std::string key;
    for (const std::string* text : {&row.IMGName, &row.TXDname, &row.ImageName, &row.ArcName}) {
        key += *text;
        key += '\0';
    }
    return key + std::to_string(row.Bits);
}

// A write of the batch that changes bytes of the target.
bool Changes(const TPlannedWrite& write) { return write.ReadFailure.empty() && !write.AlreadyInPlace; }

}  // namespace

// One run of Apply: the request, the observer, and the state that lives from
// one step of the walk to the next.
//
// Records are checked group by group and written batch by batch: a batch
// holds the records checked since the last one was written, of one group or
// of several, and is written once its bytes reach the batch size, at the
// run's end, or before a group opens a file the batch's groups hold open.
// Its old bytes go to the journal with one flush before any of its writes.
// What the run says while a batch waits (its records' lines, and the lines of
// the groups that follow: "Indexing ...", "Cannot find ...", their reasons)
// waits with it, and is said in that order when the batch is written: the
// log reads as if every record were written as soon as it was checked.
class TPatchRun {
public:
    TPatchRun(const TApplyRequest& request, TRunObserver& observer);
    TRunSummary Run();

private:
    void HoldGameFolder();
    // A game file that receives textures: open, unshared, from its group's
    // start until the batch holding its group's last records is written.
    struct TTarget {
        TTextureFile File;        // relative to the base folder
        std::string JournalPath;  // as the journal names it
        std::unique_ptr<TStream> Stream;
        // Its length when it was opened; the run's writes all land inside
        // the file, so it stays so.
        int64_t Size = 0;
        std::optional<TFileStream::TIdentity> Identity;
        std::unique_ptr<TPlannedView> View;  // Stream, the batch's planned writes over it
        TPlacedEntries Placed;
        int Writes = 0;          // textures written into it
        bool GroupEnded = false;
    };

    // What waits in the batch: a checked record, or something said after
    // the records before it.
    struct TBatchItem {
        enum class TKind { Record, Line, Reason, Outcome } Kind = TKind::Record;
        std::string Text;  // Line, Reason, Outcome
        int Position = -1;
        TTarget* Target = nullptr;
        TCheckedRecord Record;
        uint64_t Write = 0;  // the number Target->Placed knows its write by
        // The SHA-256 of the write's new bytes, made by the hasher while the
        // run checks the next records; set once hasher_.Wait() returned.
        std::shared_ptr<TSha256Digest> NewHash;
    };

    void WalkManifest();
    // Ends the previous group and opens the group of `imgName`; false (after
    // its log lines) when its game file cannot be opened or indexed.
    bool SwitchGroup(const std::string& imgName);
    bool OpenTest();
    void CountOpenFailure(const std::exception& error);
    std::string ForeignArchiveHintOf(const std::string& path);
    bool IndexGameFile();
    void OpenTarget();
    // Writes the batch first when the group's game file, or the file that
    // receives its textures, is one the batch holds open.
    void FinishBatchBefore(const std::string& resolved);
    // Closes a target; a close that fails after writes counts as a failed
    // write.
    void CloseTarget(TTarget& target);
    void CloseEndedTargets();
    void CloseAllTargets();

    // What the run says: at once, or after the batch waiting.
    void Say(const std::string& line);
    void Explain(const std::string& line, const std::exception& error);
    void Report(int position, const std::string& line);
    void RunError(const std::string& text);

    int CurrentPosition();
    void ComputeManifestOrder();
    void CheckRecord();
    void FinishBatch();
    // Journals the batch's writes (the pieces not journaled before in this
    // run, new hashes for the ranges they change) with one flush.
    void JournalBatch(const std::deque<TBatchItem>& batch);
    // After writes of the batch failed: the ranges they touched hold other
    // bytes than journaled, and their hashes are journaled again.
    void JournalFailedWrites(const std::vector<const TBatchItem*>& failed);
    TSha256Digest RangeHash(TStream& file, const TJournaledRanges::TRange& range);
    TTarget& TargetNamed(const std::string& journalPath);
    bool JournalReady();
    // Hand the mod file, and each write's new bytes, to the hasher when the
    // run keeps a journal.
    void StartModHash();
    // Reads the mod file on and posts its pieces, until kModPiecesAhead wait
    // to be hashed, or (`toTheEnd`) all of it.
    void FeedModHash(bool toTheEnd);
    TSha256Digest ModHash();
    void HashAhead(TBatchItem& item);
    void FinishJournal();
    void MoveCache();
    // The game file `name` (relative to the base folder) opened as the run
    // opens game files.
    std::unique_ptr<TStream> OpenGameFile(const std::string& name);

    const TApplyRequest& request_;
    const TRunOptions& options_;
    const std::string& base_;
    TRunObserver& observer_;
    TFileSystem& fs_;
    TGameFolder game_;  // every game file opened beneath the base folder, by its one name
    TPatchTables tables_;
    TModArchive archive_;
    // The mod, open (shared for reading) from the run's start to its end.
    std::unique_ptr<TOpenMod> mod_;
    TInjectionBuffers buffers_;
    TRunSummary summary_;

    std::string groupName_;  // the IMGName of the group being worked on, as the manifest spells it
    std::string resolved_;   // where its game file was found, relative to the base folder
    TTextureFile textureFile_;               // the file that receives its textures
    TTarget* current_ = nullptr;             // that file, open; none when the group failed
    std::deque<std::unique_ptr<TTarget>> targets_;  // open: the current one, and those the batch holds

    std::vector<int> manifestOrder_;  // by sorted index: the position before the sort
    std::deque<TBatchItem> batch_;    // a deque: the views hold pointers into it
    int64_t batchBytes_ = 0;
    // Held for the rest of the run once it may write; before the journal,
    // which it outlives.
    std::unique_ptr<TGameFolderLock> lock_;
    std::unique_ptr<TJournalWriter> journal_;
    bool journalFailed_ = false;
    TJournaledRanges journaled_;      // what this run's journal holds
    uint32_t journalBatches_ = 0;     // Batch entries written
    uint64_t writesPlanned_ = 0;
    std::set<std::string> writtenArchives_;  // IMG archives the run wrote into
    // The mod file's SHA-256, for the journal's Start entry: the run reads the
    // file (all its file operations stay on its own thread), the hasher
    // hashes the pieces.
    struct TModHash {
        std::unique_ptr<TStream> File;  // none once read to its end, or failed
        int64_t At = 0;
        bool Failed = false;
        TSha256 Hash;                // the hasher's, until it has been waited for
        std::atomic<int> Posted = 0;  // pieces posted, not hashed yet
    };
    std::unique_ptr<TModHash> modHash_;
    // Hashes for the journal beside the checks. Last: it is gone, its jobs
    // done, before the bytes they read.
    TWorkerThread hasher_;
};

TPatchRun::TPatchRun(const TApplyRequest& request, TRunObserver& observer)
    : request_(request), options_(request.Options), base_(request.BaseFolder), observer_(observer),
      fs_(request.Files ? *request.Files : DiskFileSystem()), game_(fs_, base_), archive_(nullptr, "ModArchive1") {
    archive_.MakeDirectories = false;
    archive_.ExceptionOnFileError = false;
    archive_.Key = 0;
    archive_.CheckSpaceBeforeExpand = false;
}

TRunSummary TPatchRun::Run() {
    TRecordTable& manifest = tables_.ManifestTable;
    try {
        mod_ = std::make_unique<TOpenMod>(
            archive_.OpenMod(request_.ModPath, fs_.Open(request_.ModPath, TFileMode::ReadDenyWrite)));
        LoadManifest(archive_, *mod_, manifest);
    } catch (const std::exception& error) {
        // However the reader failed (a short file reads as an archive of no
        // entries), a file that is another kind of archive is named as one.
        const std::string hint = ForeignArchiveHintOf(request_.ModPath);
        throw EModOpenError(DescribeError(error) + (hint.empty() ? "" : "; " + hint));
    }
    summary_.Records = manifest.RecordTotal();
    HoldGameFolder();
    StartModHash();
    ComputeManifestOrder();
    observer_.AddLogLine("Let's start modding :)");

    try {
        WalkManifest();
        FinishBatch();
    } catch (...) {
        // The records checked before the error are written and logged as
        // they would have been one by one. The first error leaves the run;
        // one met on the way out is told as a reason.
        try {
            FinishBatch();
            CloseAllTargets();
            FinishJournal();
        } catch (const std::exception& error) {
            Explain("Finishing the run after an error failed", error);
        }
        throw;
    }
    CloseAllTargets();
    MoveCache();
    FinishJournal();
    return std::move(summary_);
}

// Sorts the manifest on IMGName and notes each sorted record's position
// before the sort (equal records keep their order).
void TPatchRun::ComputeManifestOrder() {
    TRecordTable& manifest = tables_.ManifestTable;
    manifestOrder_.clear();
    std::map<std::string, std::deque<int>> positions;
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext())
        positions[RecordKey(tables_.ManifestRows.Current())].push_back(manifest.CurrentIndex());
    manifest.SortByField("IMGName", true, false);
    manifestOrder_.assign(static_cast<size_t>(manifest.RecordTotal()), -1);
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) {
        std::deque<int>& same = positions[RecordKey(tables_.ManifestRows.Current())];
        if (same.empty()) continue;
        manifestOrder_[static_cast<size_t>(manifest.CurrentIndex())] = same.front();
        same.pop_front();
    }
}

int TPatchRun::CurrentPosition() {
    const int index = tables_.ManifestTable.CurrentIndex();
    return index >= 0 && static_cast<size_t>(index) < manifestOrder_.size() ? manifestOrder_[static_cast<size_t>(index)]
                                                                             : -1;
}

void TPatchRun::Say(const std::string& line) {
    if (batch_.empty()) return observer_.AddLogLine(line);
    TBatchItem& item = batch_.emplace_back();
    item.Kind = TBatchItem::TKind::Line;
    item.Text = line;
}

void TPatchRun::Explain(const std::string& line, const std::exception& error) {
    const std::string text = line + ": " + DescribeError(error);
    if (batch_.empty()) return observer_.Reason(text);
    TBatchItem& item = batch_.emplace_back();
    item.Kind = TBatchItem::TKind::Reason;
    item.Text = text;
}

void TPatchRun::Report(int position, const std::string& line) {
    if (batch_.empty()) return observer_.RecordOutcome(position, line);
    TBatchItem& item = batch_.emplace_back();
    item.Kind = TBatchItem::TKind::Outcome;
    item.Position = position;
    item.Text = line;
}

// Said when it happens: these come while a batch is written, or at the end.
void TPatchRun::RunError(const std::string& text) {
    summary_.Errors.push_back(text);
    observer_.Reason(text);
}

std::unique_ptr<TStream> TPatchRun::OpenGameFile(const std::string& name) {
    const std::string path = JoinPath(base_, name);
    if (!options_.DryRun) return game_.OpenGameFile(name, TFileMode::ReadWriteExclusive);
    // Held as a run would hold it, without opening it for writing.
    std::unique_ptr<TStream> stream = game_.OpenGameFile(name, TFileMode::ReadExclusive);
    if (!WritePermitted(path))
        throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". Permission denied", TOpenFailure::ReadOnly);
    return stream;
}

void TPatchRun::CheckRecord() {
    TTarget& target = *current_;
    TCheckedRecord record = CheckTexture(
        {tables_, *target.View, target.Size, target.File.IsLoneTxd, archive_, *mod_, observer_, buffers_},
        &target.Placed);
    TBatchItem& item = batch_.emplace_back();
    item.Position = CurrentPosition();
    item.Target = &target;
    item.Record = std::move(record);
    if (!item.Record.Write) return;
    const TPlannedWrite& write = *item.Record.Write;
    target.View->Add(write);
    if (Changes(write)) {
        item.Write = ++writesPlanned_;
        target.Placed.Place(write.Position,
                            {write.Entry, write.HeaderLength, static_cast<int64_t>(write.NewBytes.size()), item.Write});
        HashAhead(item);
    }
    batchBytes_ += 2 * static_cast<int64_t>(write.NewBytes.size());
    // Without a journal there is nothing to share a flush with: each record
    // is written as soon as it is checked, holding no more than its own bytes.
    if (batchBytes_ >= options_.BatchBytes || !options_.Journal) FinishBatch();
}

// The hashes the journal needs cost as much as expanding: on a second
// processor they are ready by the time the batch is. The bytes stay in the
// batch, unchanged, until FinishBatch has waited for them.
//
// The mod's hash goes into the journal's first entry, made before the first
// batch is written: it starts with the run, a few pieces ahead at a time.
void TPatchRun::StartModHash() {
    if (!options_.Journal || options_.DryRun) return;
    modHash_ = std::make_unique<TModHash>();
    try {
        modHash_->File = fs_.Open(request_.ModPath, TFileMode::ReadDenyWrite);
    } catch (const std::exception&) {
        modHash_->Failed = true;
    }
    FeedModHash(false);
}

void TPatchRun::FeedModHash(bool toTheEnd) {
    constexpr int64_t kModPiece = 1 << 20;
    constexpr int kModPiecesAhead = 4;
    if (!modHash_) return;
    TModHash& mod = *modHash_;
    while (mod.File && (toTheEnd || mod.Posted < kModPiecesAhead)) {
        if (mod.Posted >= kModPiecesAhead) hasher_.Wait();
        auto piece = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(kModPiece));
        int64_t got = 0;
        try {
            got = mod.File->ReadAt(mod.At, piece->data(), kModPiece);
        } catch (const std::exception&) {
            mod.Failed = true;
        }
        if (got <= 0) {
            mod.File.reset();
            break;
        }
        piece->resize(static_cast<size_t>(got));
        mod.At += got;
        ++mod.Posted;
        hasher_.Post([&mod, piece] {
            mod.Hash.Update(piece->data(), piece->size());
            --mod.Posted;
        });
    }
}

// Zeros when the file could not be read, as the journal keeps it then. Only
// a run that keeps a journal asks, and StartModHash began its hash.
TSha256Digest TPatchRun::ModHash() {
    FeedModHash(true);
    hasher_.Wait();
    return modHash_->Failed ? TSha256Digest{} : modHash_->Hash.Finish();
}

void TPatchRun::HashAhead(TBatchItem& item) {
    if (!options_.Journal || options_.DryRun || journalFailed_) return;
    FeedModHash(false);
    const std::vector<uint8_t>& bytes = item.Record.Write->NewBytes;
    item.NewHash = std::make_shared<TSha256Digest>();
    hasher_.Post([data = bytes.data(), size = bytes.size(), digest = item.NewHash] { *digest = Sha256(data, size); });
}

// A run that may write holds the game folder from before it reads the first
// game file to its end, so that the old bytes it journals and its run number
// are those no other gta3patch changes meanwhile.
void TPatchRun::HoldGameFolder() {
    if (options_.DryRun) return;
    try {
        lock_ = std::make_unique<TGameFolderLock>(fs_, base_, options_.Waiting, options_.Journal);
    } catch (const EGameFolderBusy&) {
        throw;
    } catch (const std::exception&) {
        // No journal folder here (a read-only game, say): the journal's own
        // step tells why once the run comes to write.
    }
}

// Once the journal failed, nothing more is written: the ranges it holds
// would no longer be those this run counts.
bool TPatchRun::JournalReady() {
    if (journalFailed_) return false;
    if (journal_) return true;
    try {
        journal_ = TJournalWriter::Create(fs_, base_, request_.ModPath, NowSeconds(), ModHash());
        summary_.RunNumber = JournalRunNumber(HostFileName(journal_->FileName()));
        return true;
    } catch (const std::exception& error) {
        journalFailed_ = true;
        RunError(std::string("The undo journal cannot be made in ") + kJournalFolder +
                 "; nothing is written: " + DescribeError(error));
        return false;
    }
}

TSha256Digest TPatchRun::RangeHash(TStream& file, const TJournaledRanges::TRange& range) {
    std::vector<uint8_t> bytes(static_cast<size_t>(range.Length));
    if (file.ReadAt(range.Position, bytes.data(), range.Length) != range.Length)
        throw EReadError("Stream read error: \"" + range.File + "\"");
    return Sha256(bytes.data(), bytes.size());
}

TPatchRun::TTarget& TPatchRun::TargetNamed(const std::string& journalPath) {
    for (const std::unique_ptr<TTarget>& target : targets_)
        if (target->JournalPath == journalPath) return *target;
    throw EReadError("No open file \"" + journalPath + "\"");
}

void TPatchRun::JournalBatch(const std::deque<TBatchItem>& batch) {
    struct TNewRange {
        uint32_t Number;
        const TTarget* Target;
        const uint8_t* OldBytes;
        const uint8_t* NewBytes;
        const TSha256Digest* WholeHash;  // of the whole write, when the range is all of it
    };
    std::vector<TNewRange> created;
    std::set<uint32_t> changed;  // journaled ranges a write of this batch changes, also those made by one before it
    const auto firstNew = static_cast<uint32_t>(journaled_.Count());
    for (const TBatchItem& item : batch) {
        if (!item.Record.Write || !Changes(*item.Record.Write)) continue;
        const TPlannedWrite& write = *item.Record.Write;
        const std::string& file = item.Target->JournalPath;
        const TJournaledRanges::TCover cover =
            journaled_.Cover(file, write.Position, static_cast<int64_t>(write.NewBytes.size()));
        changed.insert(cover.Overlapped.begin(), cover.Overlapped.end());
        // No write of the run has touched a new piece yet: the old bytes the
        // check read there are the file's original ones.
        for (const TJournaledRanges::TPiece& piece : cover.Uncovered) {
            const int64_t offset = piece.Position - write.Position;
            const bool whole = offset == 0 && piece.Length == static_cast<int64_t>(write.NewBytes.size());
            created.push_back({journaled_.Add(file, piece), item.Target, write.OldBytes.data() + offset,
                               write.NewBytes.data() + offset, whole && item.NewHash ? item.NewHash.get() : nullptr});
        }
    }
    // Each range's hash is of its bytes as the whole batch leaves them, seen
    // through its file's view of the batch's writes.
    std::vector<std::pair<uint32_t, TSha256Digest>> updates;
    for (const TNewRange& range : created) {
        TJournaledRanges::TRange& held = journaled_.Range(range.Number);
        if (changed.contains(range.Number))
            held.Hash = RangeHash(*range.Target->View, held);
        else
            held.Hash = range.WholeHash ? *range.WholeHash : Sha256(range.NewBytes, static_cast<size_t>(held.Length));
    }
    for (const uint32_t number : changed) {
        if (number >= firstNew) continue;
        const TJournaledRanges::TRange& held = journaled_.Range(number);
        const TSha256Digest hash = RangeHash(*TargetNamed(held.File).View, held);
        if (hash != held.Hash) updates.emplace_back(number, hash);
    }
    if (created.empty() && updates.empty()) return;  // the batch changes no byte

    journal_->AddBatch(journalBatches_++);
    for (const TNewRange& range : created) {
        const TJournaledRanges::TRange& held = journaled_.Range(range.Number);
        journal_->AddRange(held.File, held.Position, range.Target->Size, range.OldBytes, held.Hash, held.Length);
    }
    for (const auto& [number, hash] : updates) {
        journal_->AddRangeUpdate(number, hash);
        journaled_.Range(number).Hash = hash;
    }
    journal_->Flush();
}

// A failed write put back the bytes it found (or left them half written):
// the ranges it touched are journaled again as the file holds them, in a
// batch of their own, flushed with the next batch or the End entry. A range
// that cannot be read keeps its hash (undo reports it), and the reason is
// told.
void TPatchRun::JournalFailedWrites(const std::vector<const TBatchItem*>& failed) {
    std::map<uint32_t, const TTarget*> touched;
    for (const TBatchItem* item : failed) {
        const TPlannedWrite& write = *item->Record.Write;
        const TJournaledRanges::TCover cover = journaled_.Cover(item->Target->JournalPath, write.Position,
                                                                static_cast<int64_t>(write.NewBytes.size()));
        for (const uint32_t number : cover.Overlapped) touched.emplace(number, item->Target);
    }
    std::vector<std::pair<uint32_t, TSha256Digest>> updates;
    for (const auto& [number, target] : touched) {
        try {
            const TSha256Digest hash = RangeHash(*target->Stream, journaled_.Range(number));
            if (hash != journaled_.Range(number).Hash) updates.emplace_back(number, hash);
        } catch (const std::exception& error) {
            observer_.Reason("Reading " + target->File.Path + " again after a failed write failed: " +
                             DescribeError(error));
        }
    }
    if (updates.empty()) return;
    journal_->AddBatch(journalBatches_++);
    for (const auto& [number, hash] : updates) {
        journal_->AddRangeUpdate(number, hash);
        journaled_.Range(number).Hash = hash;
    }
}

// Journals the batch with one flush, then writes and logs its records and
// says what waited with them, in order. A batch whose journal fails is not
// written. The targets whose groups ended are closed after it.
void TPatchRun::FinishBatch() {
    if (batch_.empty()) return;
    hasher_.Wait();
    std::deque<TBatchItem> batch = std::move(batch_);
    batch_.clear();
    batchBytes_ = 0;
    bool writes = false;
    for (const TBatchItem& item : batch) writes = writes || (item.Record.Write && Changes(*item.Record.Write));
    writes = writes && !options_.DryRun;
    bool journaled = !writes || !options_.Journal;
    if (!journaled && JournalReady()) {
        try {
            JournalBatch(batch);
            journaled = true;
        } catch (const std::exception& error) {
            journalFailed_ = true;
            RunError("Writing the undo journal failed; nothing further is written: " + DescribeError(error));
        }
    }
    std::vector<const TBatchItem*> failed;
    std::set<uint64_t> unwritten;  // the numbers of the batch's writes not done
    auto notWritten = [&](const TBatchItem& item) {
        item.Target->Placed.Forget(item.Record.Write->Position, item.Write);
        unwritten.insert(item.Write);
    };
    for (const TBatchItem& item : batch) {
        switch (item.Kind) {
        case TBatchItem::TKind::Line:
            observer_.AddLogLine(item.Text);
            continue;
        case TBatchItem::TKind::Reason:
            observer_.Reason(item.Text);
            continue;
        case TBatchItem::TKind::Outcome:
            observer_.RecordOutcome(item.Position, item.Text);
            continue;
        case TBatchItem::TKind::Record:
            break;
        }
        if (!item.Record.Write) {
            observer_.AddLogLine(item.Record.SkipLine);
            observer_.RecordOutcome(item.Position, item.Record.SkipLine);
            continue;
        }
        const TPlannedWrite& write = *item.Record.Write;
        // A record whose bytes an earlier one of this batch was to put in
        // place, which did not.
        const bool lostPlace = write.AlreadyInPlace && !options_.DryRun && unwritten.contains(write.PlacedBy);
        if (!journaled && (Changes(write) || lostPlace)) {
            if (Changes(write)) notWritten(item);
            const std::string line = FillTemplate("--> Skipping: no undo journal, not written: %1/%2",
                                                  {write.TxdName, write.TextureName});
            observer_.AddLogLine(line);
            observer_.RecordOutcome(item.Position, line);
            continue;
        }
        observer_.AddLogLine(write.Line);
        TWriteResult result;
        if (options_.DryRun && write.ReadFailure.empty()) {
            // Kept in Placed: a dry run reads the same header again, so a
            // repeat of the record passes the same checks.
            result.Suffix = " - not written (dry run)";
        } else if (lostPlace) {
            result.Suffix = " - write failed (the same replacement's write before it failed)";
            ++summary_.WritesFailed;
        } else {
            result = WriteTexture(*item.Target->Stream, write);
            if (!write.AlreadyInPlace) ++item.Target->Writes;
            ++(result.Written ? summary_.TexturesWritten : summary_.WritesFailed);
            if (!result.Written && Changes(write)) {
                notWritten(item);
                failed.push_back(&item);
            }
        }
        observer_.AppendToLastLogLine(result.Suffix);
        observer_.RecordOutcome(item.Position, write.Line + result.Suffix);
        if (result.Written || (options_.DryRun && write.ReadFailure.empty()))
            summary_.Writes.push_back({item.Position, {item.Target->JournalPath, write.Position, write.Length,
                                                       write.TxdName + "/" + write.TextureName}});
    }
    if (!failed.empty() && journal_ && options_.Journal && !journalFailed_) JournalFailedWrites(failed);
    for (TBatchItem& item : batch)
        if (item.Record.Write) buffers_.Recycle(std::move(item.Record.Write->NewBytes), std::move(item.Record.Write->OldBytes));
    for (const std::unique_ptr<TTarget>& target : targets_) target->View->Clear();
    CloseEndedTargets();
}

void TPatchRun::FinishJournal() {
    // A journal that failed ends where it failed: the run reads back as
    // interrupted, its last batch taken back whole by undo.
    if (journalFailed_) journal_.reset();
    if (!journal_) return;
    try {
        journal_->AddEnd(NowSeconds(), summary_.TexturesWritten, summary_.WritesFailed);
        journal_->Flush();
    } catch (const std::exception& error) {
        RunError("Completing the undo journal failed: " + DescribeError(error));
    }
    journal_.reset();
}

// After writing into an IMG archive, the game's converted copies of the
// textures would hide the new ones: they are moved into the journal (or,
// without one, removed), and the game makes them anew.
void TPatchRun::MoveCache() {
    namespace fs = std::filesystem;
    if (options_.DryRun || options_.KeepCache || writtenArchives_.empty()) return;
    if (options_.Journal && (!journal_ || journalFailed_)) return;
    // By their names relative to the base folder, as the journal keeps them.
    std::set<std::string> files;
    for (const std::string& archive : writtenArchives_) {
        // The game folder is the one above the archive's ("models").
        const fs::path gameFolder = fs::path(HostPathUnder(base_, archive)).parent_path().parent_path();
        for (const char* name : kCacheFiles) {
            const std::string path = (gameFolder / name).lexically_normal().generic_string();
            if (FileExists(JoinPath(base_, path))) files.insert(HostPathUnder(base_, path));
        }
    }
    int moved = 0;
    for (const std::string& file : files) {
        const std::string path = JoinPath(base_, file);
        try {
            if (!options_.Journal) {
                fs_.DeleteDurably(path);
            } else {
                TJournalCacheFile entry;
                entry.Path = file;
                entry.StoredName = journal_->CacheFileName(moved + 1);
                entry.Length = static_cast<int64_t>(fs::file_size(path));
                journal_->AddCacheFile(entry);
                journal_->Flush();
                fs_.RenameNewDurably(path, JoinPath(journal_->FolderPath(), entry.StoredName));
            }
            ++moved;
        } catch (const std::exception& failure) {
            // The game would go on showing the old textures.
            RunError("The texture cache file " + file + " could not be moved: " + DescribeError(failure));
        }
    }
    if (moved == 0) return;
    summary_.CacheNote = std::string("The game's texture cache (models\\txd.img, models\\txd.dir, data\\CAPS.DAT) ") +
                         (options_.Journal ? "was moved into " + std::string(kJournalFolder) : std::string("was removed")) +
                         ": the game makes it anew at its next start, with the new textures.";
}

void TPatchRun::CloseTarget(TTarget& target) {
    if (!target.Stream) return;
    const int writes = std::exchange(target.Writes, 0);
    if (writes > 0 && !target.File.IsLoneTxd) writtenArchives_.insert(target.File.Path);
    // Flushed so that the journal's End entry follows the bytes on the disk;
    // without a journal a run closes its files as it always did.
    if (writes > 0 && options_.Journal) {
        try {
            target.Stream->Flush();
        } catch (const std::exception& error) {
            RunError("Flushing " + target.File.Path + " failed: " + DescribeError(error));
        }
    }
    auto* file = dynamic_cast<TFileStream*>(target.Stream.get());
    try {
        if (file) file->Close();
    } catch (const std::exception& error) {
        // The log stays as it is; what was written may not have reached the file.
        if (writes > 0) {
            ++summary_.WritesFailed;
            observer_.Reason("Closing " + target.File.Path + " after writing to it failed: " + DescribeError(error));
        }
    }
    target.Stream.reset();
}

// The targets whose groups ended and whose records the batch does not hold.
void TPatchRun::CloseEndedTargets() {
    std::set<const TTarget*> held;
    for (const TBatchItem& item : batch_)
        if (item.Target) held.insert(item.Target);
    for (auto target = targets_.begin(); target != targets_.end();) {
        if (!(*target)->GroupEnded || held.contains(target->get())) {
            ++target;
            continue;
        }
        CloseTarget(**target);
        target = targets_.erase(target);
    }
}

void TPatchRun::CloseAllTargets() {
    for (const std::unique_ptr<TTarget>& target : targets_) target->GroupEnded = true;
    current_ = nullptr;
    CloseEndedTargets();
}

void TPatchRun::WalkManifest() {
    TRecordTable& manifest = tables_.ManifestTable;
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) {
        const TManifestRow row = tables_.ManifestRows.Current();
        const std::string& name = row.IMGName;
        // The group test counts case: names equal but for case are separate
        // groups. Records with an empty name before any group are skipped.
        if (name != groupName_ && !SwitchGroup(name)) continue;
        if (!current_) {
            const std::string line = FillTemplate("--> Skipping %1/%2", {LowerAscii(row.TXDname), LowerAscii(row.ImageName)});
            Say(line);
            Report(CurrentPosition(), line);
            continue;
        }
        CheckRecord();
    }
}

bool TPatchRun::SwitchGroup(const std::string& imgName) {
    if (current_) current_->GroupEnded = true;
    current_ = nullptr;
    CloseEndedTargets();
    groupName_ = imgName;
    resolved_ = imgName;
    if (!OpenTest() || !IndexGameFile()) return false;
    OpenTarget();
    return true;
}

// The file that receives the group's textures, opened for reading and
// writing. Not guarded: a target that cannot be opened now ends the run.
void TPatchRun::OpenTarget() {
    auto target = std::make_unique<TTarget>();
    target->File = textureFile_;
    target->Stream = OpenGameFile(target->File.Path);
    target->Size = target->Stream->Size();
    target->View = std::make_unique<TPlannedView>(*target->Stream);
    target->JournalPath = game_.Canonical(target->File.Path);
    target->Identity = game_.Identity(target->File.Path);
    current_ = targets_.emplace_back(std::move(target)).get();
}

// The same file: by identity where both are known, else by name (any case,
// as the lookup matches names).
void TPatchRun::FinishBatchBefore(const std::string& resolved) {
    if (targets_.empty()) return;
    for (const std::string& name : {resolved, TextureFileOf(resolved).Path}) {
        const std::optional<TFileStream::TIdentity> identity = game_.Identity(name);
        const std::string hostName = LowerAscii(game_.Canonical(name));
        for (const std::unique_ptr<TTarget>& target : targets_) {
            const bool same = identity && target->Identity
                                  ? target->Identity->device == identity->device && target->Identity->inode == identity->inode
                                  : LowerAscii(target->JournalPath) == hostName;
            if (same) {
                FinishBatch();
                return;
            }
        }
    }
}

// Proves the game file is there and can be opened for writing. The stream is
// closed again at once: the indexers open the same files for reading, which
// an unshared stream would refuse.
// A name that leads outside the game is not looked for at all: it is a file
// that is not there.
bool TPatchRun::OpenTest() {
    try {
        resolved_ = LocateGameFile(base_, resolved_);
        FinishBatchBefore(resolved_);
        OpenGameFile(resolved_);
        // An archive behind a link that leads out of the game is not there
        // either (other failures are told when it is indexed).
        try {
            OpenGameFile(TextureFileOf(resolved_).Path);
        } catch (const EFOpenError& error) {
            if (error.Kind() == TOpenFailure::Outside) throw;
        }
        return true;
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Cannot find %1", {LowerAscii(resolved_)});
        Say(line);
        Report(CurrentPosition(), line);
        Explain(line, error);
        CountOpenFailure(error);
        return false;
    }
}

// A game file another program holds, or a read-only one, is counted: unlike a
// missing or damaged file, the player can mend it and apply again.
void TPatchRun::CountOpenFailure(const std::exception& error) {
    const auto* openError = dynamic_cast<const EFOpenError*>(&error);
    if (openError && openError->Kind() == TOpenFailure::InUse) ++summary_.GameFilesInUse;
    if (openError && openError->Kind() == TOpenFailure::ReadOnly) ++summary_.GameFilesReadOnly;
}

// A mod file that is no mod archive may be a download not yet unpacked: its
// first bytes say which. Empty when they say nothing, or cannot be read.
std::string TPatchRun::ForeignArchiveHintOf(const std::string& path) {
    try {
        uint8_t head[kForeignSignatureBytes] = {};
        const int64_t got = fs_.Open(path, TFileMode::ReadDenyWrite)->ReadAt(0, head, sizeof head);
        return ForeignArchiveHint(head, static_cast<size_t>(got > 0 ? got : 0));
    } catch (const std::exception&) {
        return "";  // the reason the mod could not be opened is told already
    }
}

bool TPatchRun::IndexGameFile() {
    Say("Indexing " + LowerAscii(resolved_));
    try {
        textureFile_ = IndexArchiveDirectory(game_, resolved_, tables_);
        IndexTextures(tables_, *game_.OpenGameFile(textureFile_.Path, TFileMode::ReadDenyWrite));
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Error parsing %1", {resolved_});
        Say(line);
        Report(CurrentPosition(), line);
        Explain(line, error);
        CountOpenFailure(error);
        return false;
    }
    const int count = tables_.TextureTable.RecordTotal();
    Say("Parsed " + std::to_string(count) + (count == 1 ? " texture" : " textures"));
    return true;
}

TRunSummary Apply(const TApplyRequest& request, TRunObserver& observer) {
    return TPatchRun(request, observer).Run();
}

std::vector<TRunConflict> RunConflicts(const TApplyRequest& request, const TRunSummary& summary) {
    if (summary.Writes.empty()) return {};
    std::vector<TPlannedTextureWrite> writes;
    writes.reserve(summary.Writes.size());
    for (const TRunSummary::TTextureWrite& write : summary.Writes) writes.push_back(write.Write);
    return FindConflicts(request.Files ? *request.Files : DiskFileSystem(), request.BaseFolder, summary.RunNumber,
                         writes);
}

}  // namespace gta3
