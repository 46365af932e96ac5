#include "Apply.h"

#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "GameFileSearch.h"
#include "ImgDirectoryIndex.h"
#include "Journal.h"
#include "JournaledRanges.h"
#include "Manifest.h"
#include "MessageTemplate.h"
#include "ModArchive.h"
#include "PatchTables.h"
#include "Paths.h"
#include "TextCompare.h"
#include "TextureIndex.h"
#include "TextureInjection.h"

namespace gta3 {

namespace {

// Where the game keeps its texture cache, relative to the game folder.
constexpr const char* kCacheFiles[] = {"models/txd.img", "models/txd.dir", "data/CAPS.DAT"};

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// The manifest record as one text, to find it again after the sort.
std::string RecordKey(TRecordTable& manifest) {
    std::string key;
    for (const char* field : {"IMGName", "TXDname", "ImageName", "ArcName", "Bits"}) {
        key += manifest.FieldNamed(field).AsText();
        key += '\0';
    }
    return key;
}

// A write of the batch that changes bytes of the target.
bool Changes(const TPlannedWrite& write) { return write.ReadFailure.empty() && !write.AlreadyInPlace; }

}  // namespace

// One run of Apply: the request, the observer, and the state that lives from
// one step of the walk to the next.
class TPatchRun {
public:
    TPatchRun(const TApplyRequest& request, TRunObserver& observer);
    TRunSummary Run();

private:
    void WalkManifest();
    // Closes the previous group's target and opens the group of `imgName`;
    // false (after its log lines) when its game file cannot be opened or
    // indexed.
    bool SwitchGroup(const std::string& imgName);
    bool OpenTest();
    bool IndexGameFile();
    // Closes the group's target; a close that fails after writes counts as
    // a failed write.
    void CloseTarget();
    void Explain(const std::string& line, const std::exception& error);
    void RunError(const std::string& text);
    void Report(int position, const std::string& line);
    int CurrentPosition();
    void ComputeManifestOrder();
    // The records checked since the last batch was written: their old bytes
    // go to the journal with one flush, then they are written and logged.
    void CheckRecord();
    void FinishBatch();
    // Journals the batch's writes (the pieces not journaled before in this
    // run, new hashes for the ranges they change) with one flush; false when
    // that failed.
    bool JournalBatch();
    // After writes of the batch failed: the ranges they touched hold other
    // bytes than journaled, and their hashes are journaled again.
    void JournalFailedWrites(const std::vector<const TPlannedWrite*>& failed);
    TSha256Digest RangeHash(TStream& file, const TJournaledRanges::TRange& range);
    bool JournalReady();
    void FinishJournal();
    void MoveCache();
    // The game file `name` (relative to the base folder) opened as the run
    // opens game files.
    std::unique_ptr<TStream> OpenGameFile(const std::string& name);

    struct TBatchItem {
        int Position = -1;
        TCheckedRecord Record;
        uint64_t Write = 0;  // the number placed_ knows its write by
    };

    const TApplyRequest& request_;
    const TRunOptions& options_;
    const std::string& base_;
    TRunObserver& observer_;
    TFileSystem& fs_;
    TPatchTables tables_;
    TModArchive archive_;
    TInjectionBuffers buffers_;
    TRunSummary summary_;

    // The group being worked on; names are relative to the base folder.
    std::string groupName_;          // its IMGName, as the manifest spells it
    std::string resolved_;           // where its game file was found
    TTextureFile target_;            // the file that receives its textures
    std::string targetJournalPath_;  // that file as the journal names it
    // target_ open for reading and writing, unshared; none while no group
    // is open.
    std::unique_ptr<TStream> targetStream_;
    // Its length when it was opened; the run's writes all land inside the
    // file, so it stays so.
    int64_t targetSize_ = 0;
    int groupWrites_ = 0;

    std::vector<int> manifestOrder_;  // by sorted index: the position before the sort
    std::deque<TBatchItem> batch_;    // a deque: the view holds pointers into it
    int64_t batchBytes_ = 0;
    std::unique_ptr<TPlannedView> view_;
    std::unique_ptr<TJournalWriter> journal_;
    bool journalFailed_ = false;
    TJournaledRanges journaled_;             // what this run's journal holds
    uint32_t journalBatches_ = 0;            // Batch entries written
    TPlacedEntries placed_;                  // in the group's target
    uint64_t writesPlanned_ = 0;
    std::set<std::string> writtenArchives_;  // IMG archives the run wrote into
};

TPatchRun::TPatchRun(const TApplyRequest& request, TRunObserver& observer)
    : request_(request), options_(request.Options), base_(request.BaseFolder), observer_(observer),
      fs_(request.Files ? *request.Files : DiskFileSystem()), archive_(nullptr, "ModArchive1") {
    archive_.MakeDirectories = false;
    archive_.ExceptionOnFileError = false;
    archive_.Key = 0;
    archive_.CheckSpaceBeforeExpand = false;
}

TRunSummary TPatchRun::Run() {
    TRecordTable& manifest = tables_.ManifestTable;
    try {
        LoadManifest(archive_, request_.ModPath, manifest);
    } catch (const std::exception& error) {
        throw EModOpenError(DescribeError(error));
    }
    summary_.Records = manifest.RecordTotal();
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
            CloseTarget();
            FinishJournal();
        } catch (const std::exception& error) {
            Explain("Finishing the run after an error failed", error);
        }
        throw;
    }
    CloseTarget();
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
        positions[RecordKey(manifest)].push_back(manifest.CurrentIndex());
    manifest.SortByField("IMGName", true, false);
    manifestOrder_.assign(static_cast<size_t>(manifest.RecordTotal()), -1);
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) {
        std::deque<int>& same = positions[RecordKey(manifest)];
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

void TPatchRun::Report(int position, const std::string& line) { observer_.RecordOutcome(position, line); }

void TPatchRun::RunError(const std::string& text) {
    summary_.Errors.push_back(text);
    observer_.Reason(text);
}

std::unique_ptr<TStream> TPatchRun::OpenGameFile(const std::string& name) {
    const std::string path = JoinPath(base_, name);
    if (!options_.DryRun) return fs_.Open(path, TFileMode::ReadWriteExclusive);
    // Held as a run would hold it, without opening it for writing.
    std::unique_ptr<TStream> stream = fs_.Open(path, TFileMode::ReadExclusive);
    if (!WritePermitted(path)) throw EFOpenError("Cannot open file \"" + path + "\". Permission denied");
    return stream;
}

void TPatchRun::CheckRecord() {
    TBatchItem& item = batch_.emplace_back();
    item.Position = CurrentPosition();
    item.Record = CheckTexture(
        {tables_, *view_, targetSize_, target_.IsLoneTxd, archive_, request_.ModPath, observer_, buffers_}, &placed_);
    if (!item.Record.Write) return;
    const TPlannedWrite& write = *item.Record.Write;
    view_->Add(write);
    if (Changes(write)) {
        item.Write = ++writesPlanned_;
        placed_.Place(write.Position, {write.Entry, write.HeaderLength, static_cast<int64_t>(write.NewBytes.size()), item.Write});
    }
    batchBytes_ += 2 * static_cast<int64_t>(write.NewBytes.size());
    // Without a journal there is nothing to share a flush with: each record
    // is written as soon as it is checked, holding no more than its own bytes.
    if (batchBytes_ >= options_.BatchBytes || !options_.Journal) FinishBatch();
}

// Once the journal failed, nothing more is written: the ranges it holds
// would no longer be those this run counts.
bool TPatchRun::JournalReady() {
    if (journalFailed_) return false;
    if (journal_) return true;
    try {
        journal_ = TJournalWriter::Create(fs_, base_, request_.ModPath, Now());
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

bool TPatchRun::JournalBatch() {
    struct TNewRange {
        uint32_t Number;
        const uint8_t* OldBytes;
        const uint8_t* NewBytes;
    };
    std::vector<TNewRange> created;
    std::set<uint32_t> changed;  // journaled ranges a write of this batch changes, also those made by one before it
    const auto firstNew = static_cast<uint32_t>(journaled_.Count());
    for (const TBatchItem& item : batch_) {
        if (!item.Record.Write || !Changes(*item.Record.Write)) continue;
        const TPlannedWrite& write = *item.Record.Write;
        const TJournaledRanges::TCover cover =
            journaled_.Cover(targetJournalPath_, write.Position, static_cast<int64_t>(write.NewBytes.size()));
        changed.insert(cover.Overlapped.begin(), cover.Overlapped.end());
        // No write of the run has touched a new piece yet: the old bytes the
        // check read there are the file's original ones.
        for (const TJournaledRanges::TPiece& piece : cover.Uncovered) {
            const int64_t offset = piece.Position - write.Position;
            created.push_back({journaled_.Add(targetJournalPath_, piece), write.OldBytes.data() + offset,
                               write.NewBytes.data() + offset});
        }
    }
    // Each range's hash is of its bytes as the whole batch leaves them.
    std::vector<std::pair<uint32_t, TSha256Digest>> updates;
    for (const TNewRange& range : created) {
        TJournaledRanges::TRange& held = journaled_.Range(range.Number);
        held.Hash = changed.contains(range.Number) ? RangeHash(*view_, held)
                                                   : Sha256(range.NewBytes, static_cast<size_t>(held.Length));
    }
    for (const uint32_t number : changed) {
        if (number >= firstNew) continue;
        const TSha256Digest hash = RangeHash(*view_, journaled_.Range(number));
        if (hash != journaled_.Range(number).Hash) updates.emplace_back(number, hash);
    }
    if (created.empty() && updates.empty()) return true;  // the batch changes no byte

    journal_->AddBatch(journalBatches_++);
    for (const TNewRange& range : created) {
        const TJournaledRanges::TRange& held = journaled_.Range(range.Number);
        journal_->AddRange(targetJournalPath_, held.Position, targetSize_, range.OldBytes, held.Hash, held.Length);
    }
    for (const auto& [number, hash] : updates) {
        journal_->AddRangeUpdate(number, hash);
        journaled_.Range(number).Hash = hash;
    }
    journal_->Flush();
    return true;
}

// A failed write put back the bytes it found (or left them half written):
// the ranges it touched are journaled again as the file holds them, in a
// batch of their own, flushed with the next batch or the End entry. A range
// that cannot be read keeps its hash; undo reports it.
void TPatchRun::JournalFailedWrites(const std::vector<const TPlannedWrite*>& failed) {
    std::set<uint32_t> touched;
    for (const TPlannedWrite* write : failed) {
        const TJournaledRanges::TCover cover =
            journaled_.Cover(targetJournalPath_, write->Position, static_cast<int64_t>(write->NewBytes.size()));
        touched.insert(cover.Overlapped.begin(), cover.Overlapped.end());
    }
    std::vector<std::pair<uint32_t, TSha256Digest>> updates;
    for (const uint32_t number : touched) {
        try {
            const TSha256Digest hash = RangeHash(*targetStream_, journaled_.Range(number));
            if (hash != journaled_.Range(number).Hash) updates.emplace_back(number, hash);
        } catch (const std::exception&) {
        }
    }
    if (updates.empty()) return;
    journal_->AddBatch(journalBatches_++);
    for (const auto& [number, hash] : updates) {
        journal_->AddRangeUpdate(number, hash);
        journaled_.Range(number).Hash = hash;
    }
}

// Journals the batch with one flush, then writes and logs its records in
// order. A batch whose journal fails is not written.
void TPatchRun::FinishBatch() {
    if (batch_.empty()) return;
    bool writes = false;
    for (const TBatchItem& item : batch_) writes = writes || (item.Record.Write && Changes(*item.Record.Write));
    writes = writes && !options_.DryRun;
    bool journaled = !writes || !options_.Journal;
    if (!journaled && JournalReady()) {
        try {
            journaled = JournalBatch();
        } catch (const std::exception& error) {
            journalFailed_ = true;
            RunError("Writing the undo journal failed; nothing further is written: " + DescribeError(error));
        }
    }
    std::vector<const TPlannedWrite*> failed;
    std::set<uint64_t> unwritten;  // the numbers of the batch's writes not done
    auto notWritten = [&](const TBatchItem& item) {
        placed_.Forget(item.Record.Write->Position, item.Write);
        unwritten.insert(item.Write);
    };
    for (const TBatchItem& item : batch_) {
        if (!item.Record.Write) {
            observer_.AddLogLine(item.Record.SkipLine);
            Report(item.Position, item.Record.SkipLine);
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
            Report(item.Position, line);
            continue;
        }
        observer_.AddLogLine(write.Line);
        TWriteResult result;
        if (options_.DryRun && write.ReadFailure.empty()) {
            // Kept in placed_: a dry run reads the same header again, so a
            // repeat of the record passes the same checks.
            result.Suffix = " - not written (dry run)";
        } else if (lostPlace) {
            result.Suffix = " - write failed (the same replacement's write before it failed)";
            ++summary_.WritesFailed;
        } else {
            result = WriteTexture(*targetStream_, write);
            if (!write.AlreadyInPlace) ++groupWrites_;
            ++(result.Written ? summary_.TexturesWritten : summary_.WritesFailed);
            if (!result.Written && Changes(write)) {
                notWritten(item);
                failed.push_back(&write);
            }
        }
        observer_.AppendToLastLogLine(result.Suffix);
        Report(item.Position, write.Line + result.Suffix);
    }
    if (!failed.empty() && journal_ && options_.Journal && !journalFailed_) JournalFailedWrites(failed);
    for (TBatchItem& item : batch_)
        if (item.Record.Write) buffers_.Recycle(std::move(item.Record.Write->NewBytes), std::move(item.Record.Write->OldBytes));
    batch_.clear();
    if (view_) view_->Clear();
    batchBytes_ = 0;
}

void TPatchRun::FinishJournal() {
    if (!journal_) return;
    try {
        journal_->AddEnd(Now(), summary_.TexturesWritten, summary_.WritesFailed);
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
    if (options_.Journal && !journal_) return;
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

void TPatchRun::CloseTarget() {
    if (!targetStream_) return;
    const int writes = std::exchange(groupWrites_, 0);
    if (writes > 0 && !target_.IsLoneTxd) writtenArchives_.insert(target_.Path);
    // Flushed so that the journal's End entry follows the bytes on the disk;
    // without a journal a run closes its files as it always did.
    if (writes > 0 && options_.Journal) {
        try {
            targetStream_->Flush();
        } catch (const std::exception& error) {
            RunError("Flushing " + target_.Path + " failed: " + DescribeError(error));
        }
    }
    auto* file = dynamic_cast<TFileStream*>(targetStream_.get());
    try {
        if (file) file->Close();
    } catch (const std::exception& error) {
        // The log stays as it is; what was written may not have reached the file.
        if (writes > 0) {
            ++summary_.WritesFailed;
            Explain("Closing " + target_.Path + " after writing to it failed", error);
        }
    }
    view_.reset();
    placed_.Clear();
    targetStream_.reset();
}

void TPatchRun::Explain(const std::string& line, const std::exception& error) {
    observer_.Reason(line + ": " + DescribeError(error));
}

void TPatchRun::WalkManifest() {
    TRecordTable& manifest = tables_.ManifestTable;
    const int imgName = manifest.FieldIndex("IMGName");
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) {
        const std::string name = manifest.FieldAt(imgName).AsText();
        // The group test counts case: names equal but for case are separate
        // groups. Records with an empty name before any group are skipped.
        if (name != groupName_ && !SwitchGroup(name)) continue;
        if (!targetStream_) {
            const std::string line = FillTemplate("--> Skipping %1/%2", {LowerAscii(manifest.FieldNamed("TXDname").AsText()),
                                                                     LowerAscii(manifest.FieldNamed("ImageName").AsText())});
            observer_.AddLogLine(line);
            Report(CurrentPosition(), line);
            continue;
        }
        CheckRecord();
    }
}

bool TPatchRun::SwitchGroup(const std::string& imgName) {
    FinishBatch();
    CloseTarget();
    groupName_ = imgName;
    resolved_ = imgName;
    if (!OpenTest() || !IndexGameFile()) return false;
    // Not guarded: a target that cannot be opened now ends the run.
    targetStream_ = OpenGameFile(target_.Path);
    targetSize_ = targetStream_->Size();
    view_ = std::make_unique<TPlannedView>(*targetStream_);
    targetJournalPath_ = HostPathUnder(base_, target_.Path);
    return true;
}

// Proves the game file is there and can be opened for writing. The stream is
// closed again at once: the indexers open the same files for reading, which
// an unshared stream would refuse.
// A name that leads outside the game is not looked for at all: it is a file
// that is not there.
bool TPatchRun::OpenTest() {
    try {
        resolved_ = LocateGameFile(base_, resolved_);
        OpenGameFile(resolved_);
        return true;
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Cannot find %1", {LowerAscii(resolved_)});
        observer_.AddLogLine(line);
        Report(CurrentPosition(), line);
        Explain(line, error);
        const auto* openError = dynamic_cast<const EFOpenError*>(&error);
        if (openError && openError->Kind() == TOpenFailure::InUse) ++summary_.GameFilesInUse;
        return false;
    }
}

bool TPatchRun::IndexGameFile() {
    observer_.AddLogLine("Indexing " + LowerAscii(resolved_));
    try {
        target_ = IndexArchiveDirectory(base_, resolved_, tables_);
        IndexTextures(tables_, JoinPath(base_, target_.Path));
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Error parsing %1", {resolved_});
        observer_.AddLogLine(line);
        Report(CurrentPosition(), line);
        Explain(line, error);
        return false;
    }
    const int count = tables_.TextureTable.RecordTotal();
    observer_.AddLogLine("Parsed " + std::to_string(count) + (count == 1 ? " texture" : " textures"));
    return true;
}

TRunSummary Apply(const TApplyRequest& request, TRunObserver& observer) {
    return TPatchRun(request, observer).Run();
}

}  // namespace gta3
