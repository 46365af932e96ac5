#include "Apply.h"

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
#include "HeldLog.h"
#include "Manifest.h"
#include "MessageTemplate.h"
#include "ModArchive.h"
#include "ModHashAhead.h"
#include "TypedTables.h"
#include "Paths.h"
#include "RunJournal.h"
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
// Its old bytes go to the journal (TRunJournal) with one flush before any of
// its writes. What the run says while a batch waits waits with it (THeldLog).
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

    // A checked record waiting in the batch.
    struct TBatchItem {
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
    TRecordKind NotFoundKind(const std::exception& error) const;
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

    // Tells a failure that fails the run, when it happens: these come while
    // a batch is written, or at the end.
    void RunError(const std::string& text);
    // A record outcome of the group: the group's line, or a record skipped in it.
    void Report(TRecordKind kind, const std::string& line, const std::string& subject);

    int CurrentPosition();
    void ComputeManifestOrder();
    void CheckRecord();
    void FinishBatch();
    void JournalBatch(const std::deque<TBatchItem>& batch);
    void JournalFailedWrites(const std::vector<const TBatchItem*>& failed);
    bool JournalReady();
    // Hand the mod file, and each write's new bytes, to the hasher when the
    // run keeps a journal.
    void StartModHash();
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
    THeldLog log_;  // what the run says, held while the batch waits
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
    TRunJournal journal_;  // begun before the first batch that writes
    uint64_t writesPlanned_ = 0;
    std::set<std::string> writtenArchives_;  // IMG archives the run wrote into
    std::unique_ptr<TModHashAhead> modHash_;  // when the run keeps a journal
    // Hashes for the journal beside the checks. Last: it is gone, its jobs
    // done, before the bytes they read.
    TWorkerThread hasher_;
};

TPatchRun::TPatchRun(const TApplyRequest& request, TRunObserver& observer)
    : request_(request), options_(request.Options), base_(request.BaseFolder), observer_(observer), log_(observer),
      fs_(request.Files ? *request.Files : DiskFileSystem()), game_(fs_, base_), archive_(nullptr, "ModArchive1"),
      journal_(fs_, base_) {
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
            log_.Explain("Finishing the run after an error failed", error);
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

void TPatchRun::Report(TRecordKind kind, const std::string& line, const std::string& subject) {
    log_.Report({CurrentPosition(), kind, line, subject});
}

void TPatchRun::RunError(const std::string& text) {
    summary_.Errors.push_back(text);
    observer_.Reason(text);
}

std::unique_ptr<TStream> TPatchRun::OpenGameFile(const std::string& name) {
    const std::string path = JoinPath(base_, name);
    if (!options_.DryRun) return game_.OpenGameFile(name, TFileMode::ReadWriteExclusive);
    // Held as a run would hold it, without opening it for writing.
    std::unique_ptr<TStream> stream = game_.OpenGameFile(name, TFileMode::ReadExclusive);
    if (!fs_.WritePermitted(path))
        throw EFOpenError("Cannot open file \"" + ShownHostPath(path) + "\". Permission denied", TOpenFailure::ReadOnly);
    return stream;
}

void TPatchRun::CheckRecord() {
    TTarget& target = *current_;
    TCheckedRecord record = CheckTexture(
        {tables_, *target.View, target.Size, target.File.IsLoneTxd, archive_, *mod_, observer_, buffers_},
        &target.Placed);
    TBatchItem& item = batch_.emplace_back();
    log_.RecordWaits();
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
// batch is written: it starts with the run.
void TPatchRun::StartModHash() {
    if (!options_.Journal || options_.DryRun) return;
    modHash_ = std::make_unique<TModHashAhead>(fs_, request_.ModPath, hasher_);
}

void TPatchRun::HashAhead(TBatchItem& item) {
    if (!options_.Journal || options_.DryRun || journal_.Failed()) return;
    if (modHash_) modHash_->Feed(false);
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
    if (journal_.Failed()) return false;
    if (journal_.Begun()) return true;
    try {
        journal_.Begin(request_.ModPath, modHash_ ? modHash_->Finish() : TSha256Digest{});
        summary_.RunNumber = journal_.RunNumber();
        return true;
    } catch (const std::exception& error) {
        RunError(std::string("The undo journal cannot be made in ") + kJournalFolder +
                 "; nothing is written: " + DescribeError(error));
        return false;
    }
}

// The writes of the batch that change bytes, each seen with its file as the
// whole batch leaves it.
void TPatchRun::JournalBatch(const std::deque<TBatchItem>& batch) {
    std::vector<TRunJournal::TWrite> writes;
    for (const TBatchItem& item : batch) {
        if (!item.Record.Write || !Changes(*item.Record.Write)) continue;
        const TPlannedWrite& write = *item.Record.Write;
        writes.push_back({item.Target->JournalPath, item.Target->Size, write.Position,
                          static_cast<int64_t>(write.NewBytes.size()), write.OldBytes.data(), write.NewBytes.data(),
                          item.NewHash.get(), item.Target->View.get()});
    }
    journal_.JournalBatch(writes);
}

// A range that cannot be read again keeps its hash (undo reports it), and
// the reason is told.
void TPatchRun::JournalFailedWrites(const std::vector<const TBatchItem*>& failed) {
    std::vector<TRunJournal::TFailedWrite> writes;
    for (const TBatchItem* item : failed)
        writes.push_back({item->Target->JournalPath, item->Record.Write->Position,
                          static_cast<int64_t>(item->Record.Write->NewBytes.size()), item->Target->Stream.get()});
    std::vector<TRunJournal::TUnread> unread;
    journal_.AfterFailedWrites(writes, unread);
    for (const TRunJournal::TUnread& range : unread)
        observer_.Reason("Reading " + failed[range.Write]->Target->File.Path + " again after a failed write failed: " +
                         range.Reason);
}

// Journals the batch with one flush, then writes and logs its records and
// says what waited with them, in order. A batch whose journal fails is not
// written. The targets whose groups ended are closed after it.
void TPatchRun::FinishBatch() {
    if (batch_.empty()) return;
    hasher_.Wait();
    std::deque<TBatchItem> batch = std::move(batch_);
    batch_.clear();
    log_.StartWriting();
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
            RunError("Writing the undo journal failed; nothing further is written: " + DescribeError(error));
        }
    }
    std::vector<const TBatchItem*> failed;
    std::set<uint64_t> unwritten;  // the numbers of the batch's writes not done
    auto notWritten = [&](const TBatchItem& item) {
        item.Target->Placed.Forget(item.Record.Write->Position, item.Write);
        unwritten.insert(item.Write);
    };
    for (size_t i = 0; i < batch.size(); ++i) {
        log_.SayHeldBefore(i);
        const TBatchItem& item = batch[i];
        if (!item.Record.Write) {
            observer_.AddLogLine(item.Record.SkipLine);
            observer_.RecordOutcome({item.Position, item.Record.SkipKind, item.Record.SkipLine, item.Record.Subject});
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
            observer_.RecordOutcome({item.Position, TRecordKind::NoJournal, line,
                                     FillTemplate("%1/%2", {write.TxdName, write.TextureName})});
            continue;
        }
        observer_.AddLogLine(write.Line);
        TWriteResult result;
        TRecordKind kind = TRecordKind::WriteFailed;
        if (options_.DryRun && write.ReadFailure.empty()) {
            kind = TRecordKind::WouldBeWritten;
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
            if (result.Written) kind = TRecordKind::Written;
            if (!result.Written && Changes(write)) {
                notWritten(item);
                failed.push_back(&item);
            }
        }
        observer_.AppendToLastLogLine(result.Suffix);
        observer_.RecordOutcome(
            {item.Position, kind, write.Line + result.Suffix, FillTemplate("%1/%2", {write.TxdName, write.TextureName})});
        if (result.Written || (options_.DryRun && write.ReadFailure.empty()))
            summary_.Writes.push_back({item.Position, {item.Target->JournalPath, write.Position, write.Length,
                                                       write.TxdName + "/" + write.TextureName}});
    }
    log_.SayRestHeld();
    if (!failed.empty() && options_.Journal && journal_.Begun() && !journal_.Failed()) JournalFailedWrites(failed);
    for (TBatchItem& item : batch)
        if (item.Record.Write) buffers_.Recycle(std::move(item.Record.Write->NewBytes), std::move(item.Record.Write->OldBytes));
    for (const std::unique_ptr<TTarget>& target : targets_) target->View->Clear();
    CloseEndedTargets();
}

// A journal that failed ends where it failed: the run reads back as
// interrupted, its last batch taken back whole by undo.
void TPatchRun::FinishJournal() {
    try {
        journal_.End(summary_.TexturesWritten, summary_.WritesFailed);
    } catch (const std::exception& error) {
        RunError("Completing the undo journal failed: " + DescribeError(error));
    }
}

// After writing into an IMG archive, the game's converted copies of the
// textures would hide the new ones: they are moved into the journal (or,
// without one, removed), and the game makes them anew.
void TPatchRun::MoveCache() {
    namespace fs = std::filesystem;
    if (options_.DryRun || options_.KeepCache || writtenArchives_.empty()) return;
    if (options_.Journal && (!journal_.Begun() || journal_.Failed())) return;
    // By their names relative to the base folder, as the journal keeps them.
    std::set<std::string> files;
    for (const std::string& archive : writtenArchives_) {
        // The game folder is the one above the archive's ("models").
        const fs::path gameFolder = fs::path(HostPathUnder(base_, archive)).parent_path().parent_path();
        for (const char* name : kCacheFiles) {
            const std::string path = (gameFolder / name).lexically_normal().generic_string();
            if (fs_.FileExists(JoinPath(base_, path))) files.insert(HostPathUnder(base_, path));
        }
    }
    int moved = 0;
    for (const std::string& file : files) {
        try {
            if (options_.Journal)
                journal_.MoveAside(file);
            else
                fs_.DeleteDurably(JoinPath(base_, file));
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
    try {
        target.Stream->Close();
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
            const std::string subject = FillTemplate("%1/%2", {LowerAscii(row.TXDname), LowerAscii(row.ImageName)});
            const std::string line = "--> Skipping " + subject;
            log_.Say(line);
            Report(TRecordKind::GroupSkipped, line, subject);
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
        resolved_ = LocateGameFile(fs_, base_, resolved_);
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
        const std::string name = LowerAscii(resolved_);
        const std::string line = "Cannot find " + name;
        log_.Say(line);
        const TRecordKind kind = NotFoundKind(error);
        Report(kind, line, name);
        log_.Explain(line, error);
        CountOpenFailure(error);
        if (kind == TRecordKind::GameFileNotOpened) ++summary_.GameFilesNotOpened;
        return false;
    }
}

// Why a group's game file "cannot be found", from what its open raised.
TRecordKind TPatchRun::NotFoundKind(const std::exception& error) const {
    if (!StaysInsideGame(groupName_)) return TRecordKind::GameFileRefused;
    const auto* openError = dynamic_cast<const EFOpenError*>(&error);
    switch (openError ? openError->Kind() : TOpenFailure::Other) {
    case TOpenFailure::Outside:
        return TRecordKind::GameFileRefused;
    case TOpenFailure::Missing:
    case TOpenFailure::NotRegularFile:
        return TRecordKind::GameFileMissing;
    case TOpenFailure::InUse:
        return TRecordKind::GameFileInUse;
    case TOpenFailure::ReadOnly:
        return TRecordKind::GameFileReadOnly;
    case TOpenFailure::Other:
        break;
    }
    return openError ? TRecordKind::GameFileNotOpened : TRecordKind::GameFileMissing;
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
    log_.Say("Indexing " + LowerAscii(resolved_));
    try {
        textureFile_ = IndexArchiveDirectory(game_, resolved_, tables_);
        IndexTextures(tables_, *game_.OpenGameFile(textureFile_.Path, TFileMode::ReadDenyWrite));
    } catch (const std::exception& error) {
        const std::string line = "Error parsing " + resolved_;
        log_.Say(line);
        Report(TRecordKind::GameFileUnreadable, line, resolved_);
        log_.Explain(line, error);
        CountOpenFailure(error);
        return false;
    }
    const int count = tables_.TextureTable.RecordTotal();
    log_.Say("Parsed " + std::to_string(count) + (count == 1 ? " texture" : " textures"));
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
