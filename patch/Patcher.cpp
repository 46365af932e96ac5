#include "Patcher.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <utility>

#include "Exception.h"
#include "GameFileSearch.h"
#include "Paths.h"
#include "ImgDirectoryIndex.h"
#include "Manifest.h"
#include "MessageTemplate.h"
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


TPatcher::TPatcher(TLogSink& log, TFileChooser& chooser, TProgramExit& exit)
    : log_(log), chooser_(chooser), exit_(exit) {}

TPatcher::~TPatcher() = default;

void TPatcher::BuildTables() {
    if (tables_) return;
    tables_ = std::make_unique<TPatchTables>();
    archive_ = std::make_unique<TModArchive>(nullptr, "ModArchive1");
    archive_->MakeDirectories = false;
    archive_->ExceptionOnFileError = false;
    archive_->Key = 0;
    archive_->CheckSpaceBeforeExpand = false;
}

TPatchTables& TPatcher::Tables() {
    BuildTables();
    return *tables_;
}

TModArchive& TPatcher::ModArchive() {
    BuildTables();
    return *archive_;
}

void TPatcher::PatchRun() {
    BuildTables();
    const std::optional<std::string> chosen = chooser_.ChooseModFile();
    if (!chosen) return;
    log_.ClearLog();
    state_.ModFileName = *chosen;
    summary_ = {};
    batch_.clear();
    batchBytes_ = 0;
    journal_.reset();
    journalFailed_ = false;
    journaled_ = {};
    journalBatches_ = 0;
    placed_.Clear();
    writesPlanned_ = 0;
    writtenArchives_.clear();

    TRecordTable& manifest = tables_->ManifestTable;
    manifest.ClearTable();
    try {
        LoadManifest(*archive_, state_.ModFileName, manifest);
    } catch (const std::exception& error) {
        log_.AddLogLine("Error opening mod-file");
        Explain("Error opening mod-file", error);
        exit_.ExitProgram(0);
        return;
    }
    ComputeManifestOrder();
    state_.LastImgName.clear();
    log_.AddLogLine("Let's start modding :)");
    state_.TargetStream.reset();

    try {
        WalkManifest();
        FinishBatch();
    } catch (...) {
        // The records checked before the error are written and logged as
        // they would have been one by one.
        try {
            FinishBatch();
            CloseTarget();
            FinishJournal();
        } catch (...) {
        }
        state_.TargetStream.reset();
        view_.reset();
        groupWrites_ = 0;
        throw;
    }
    CloseTarget();
    MoveCache();
    FinishJournal();
}

// Sorts the manifest on IMGName and, when records are reported, notes each
// sorted record's position before the sort (equal records keep their order).
void TPatcher::ComputeManifestOrder() {
    TRecordTable& manifest = tables_->ManifestTable;
    manifestOrder_.clear();
    std::map<std::string, std::deque<int>> positions;
    if (options_.OnRecord)
        for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext())
            positions[RecordKey(manifest)].push_back(manifest.CurrentIndex());
    manifest.SortByField("IMGName", true, false);
    if (!options_.OnRecord) return;
    manifestOrder_.assign(static_cast<size_t>(manifest.RecordTotal()), -1);
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) {
        std::deque<int>& same = positions[RecordKey(manifest)];
        if (same.empty()) continue;
        manifestOrder_[static_cast<size_t>(manifest.CurrentIndex())] = same.front();
        same.pop_front();
    }
}

int TPatcher::CurrentPosition() {
    const int index = tables_->ManifestTable.CurrentIndex();
    return index >= 0 && static_cast<size_t>(index) < manifestOrder_.size() ? manifestOrder_[static_cast<size_t>(index)]
                                                                             : -1;
}

void TPatcher::Report(int position, const std::string& line) {
    if (options_.OnRecord) options_.OnRecord(position, line);
}

void TPatcher::RunError(const std::string& text) {
    summary_.Errors.push_back(text);
    if (reasons_) reasons_->Reason(text);
}

std::unique_ptr<TStream> TPatcher::OpenGameFile(const std::string& path) {
    if (!options_.DryRun) return fs_->Open(path, TFileMode::ReadWriteExclusive);
    // Held as a run would hold it, without opening it for writing.
    std::unique_ptr<TStream> stream = fs_->Open(path, TFileMode::ReadExclusive);
    if (!WritePermitted(path)) throw EFOpenError("Cannot open file \"" + path + "\". Permission denied");
    return stream;
}

void TPatcher::CheckRecord() {
    TBatchItem& item = batch_.emplace_back();
    item.Position = CurrentPosition();
    item.Record = CheckTexture({*tables_, *view_, state_.TargetSize, state_.IsLoneTxd, *archive_, state_.ModFileName,
                                log_, buffers_},
                               &placed_);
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
bool TPatcher::JournalReady() {
    if (journalFailed_) return false;
    if (journal_) return true;
    try {
        // The run's base folder is the current one (the mod's, or the one
        // given); the journal is given it by name.
        journal_ = TJournalWriter::Create(*fs_, std::filesystem::current_path().string(), state_.ModFileName, Now());
        return true;
    } catch (const std::exception& error) {
        journalFailed_ = true;
        RunError(std::string("The undo journal cannot be made in ") + kJournalFolder +
                 "; nothing is written: " + DescribeError(error));
        return false;
    }
}

TSha256Digest TPatcher::RangeHash(TStream& file, const TJournaledRanges::TRange& range) {
    std::vector<uint8_t> bytes(static_cast<size_t>(range.Length));
    if (file.ReadAt(range.Position, bytes.data(), range.Length) != range.Length)
        throw EReadError("Stream read error: \"" + range.File + "\"");
    return Sha256(bytes.data(), bytes.size());
}

bool TPatcher::JournalBatch() {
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
        journal_->AddRange(targetJournalPath_, held.Position, state_.TargetSize, range.OldBytes, held.Hash, held.Length);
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
void TPatcher::JournalFailedWrites(const std::vector<const TPlannedWrite*>& failed) {
    std::set<uint32_t> touched;
    for (const TPlannedWrite* write : failed) {
        const TJournaledRanges::TCover cover =
            journaled_.Cover(targetJournalPath_, write->Position, static_cast<int64_t>(write->NewBytes.size()));
        touched.insert(cover.Overlapped.begin(), cover.Overlapped.end());
    }
    std::vector<std::pair<uint32_t, TSha256Digest>> updates;
    for (const uint32_t number : touched) {
        try {
            const TSha256Digest hash = RangeHash(*state_.TargetStream, journaled_.Range(number));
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
void TPatcher::FinishBatch() {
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
            log_.AddLogLine(item.Record.SkipLine);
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
            log_.AddLogLine(line);
            Report(item.Position, line);
            continue;
        }
        log_.AddLogLine(write.Line);
        TWriteResult result;
        if (options_.DryRun && write.ReadFailure.empty()) {
            // Kept in placed_: a dry run reads the same header again, so a
            // repeat of the record passes the same checks.
            result.Suffix = " - not written (dry run)";
        } else if (lostPlace) {
            result.Suffix = " - write failed (the same replacement's write before it failed)";
            ++summary_.WritesFailed;
        } else {
            result = WriteTexture(*state_.TargetStream, write);
            if (!write.AlreadyInPlace) ++groupWrites_;
            ++(result.Written ? summary_.TexturesWritten : summary_.WritesFailed);
            if (!result.Written && Changes(write)) {
                notWritten(item);
                failed.push_back(&write);
            }
        }
        log_.AppendToLastLogLine(result.Suffix);
        Report(item.Position, write.Line + result.Suffix);
    }
    if (!failed.empty() && journal_ && options_.Journal && !journalFailed_) JournalFailedWrites(failed);
    for (TBatchItem& item : batch_)
        if (item.Record.Write) buffers_.Recycle(std::move(item.Record.Write->NewBytes), std::move(item.Record.Write->OldBytes));
    batch_.clear();
    if (view_) view_->Clear();
    batchBytes_ = 0;
}

void TPatcher::FinishJournal() {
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
void TPatcher::MoveCache() {
    namespace fs = std::filesystem;
    if (options_.DryRun || options_.KeepCache || writtenArchives_.empty()) return;
    if (options_.Journal && !journal_) return;
    std::set<std::string> files;
    std::error_code error;
    const fs::path base = fs::current_path(error);
    if (error) return;
    for (const std::string& archive : writtenArchives_) {
        const fs::path gameFolder = fs::absolute(HostPath(archive), error).parent_path().parent_path();
        for (const char* name : kCacheFiles) {
            const std::string path = (gameFolder / name).lexically_relative(base).generic_string();
            if (FileExists(path)) files.insert(HostPath(path));
        }
    }
    int moved = 0;
    for (const std::string& file : files) {
        try {
            if (!options_.Journal) {
                fs_->DeleteDurably(file);
            } else {
                TJournalCacheFile entry;
                entry.Path = file;
                entry.StoredName = journal_->CacheFileName(moved + 1);
                entry.Length = static_cast<int64_t>(fs::file_size(file));
                journal_->AddCacheFile(entry);
                journal_->Flush();
                fs_->RenameNewDurably(file, JoinPath(journal_->FolderPath(), entry.StoredName));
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

void TPatcher::CloseTarget() {
    if (!state_.TargetStream) return;
    const int writes = std::exchange(groupWrites_, 0);
    if (writes > 0) {
        if (!state_.IsLoneTxd) writtenArchives_.insert(state_.TargetArchivePath);
    }
    // Flushed so that the journal's End entry follows the bytes on the disk;
    // without a journal a run closes its files as it always did.
    if (writes > 0 && options_.Journal) {
        try {
            state_.TargetStream->Flush();
        } catch (const std::exception& error) {
            RunError("Flushing " + state_.TargetArchivePath + " failed: " + DescribeError(error));
        }
    }
    auto* file = dynamic_cast<TFileStream*>(state_.TargetStream.get());
    try {
        if (file) file->Close();
    } catch (const std::exception& error) {
        // The log stays as it is; what was written may not have reached the file.
        if (writes > 0) {
            ++summary_.WritesFailed;
            Explain("Closing " + state_.TargetArchivePath + " after writing to it failed", error);
        }
    }
    view_.reset();
    placed_.Clear();
    state_.TargetStream.reset();
}

void TPatcher::Explain(const std::string& line, const std::exception& error) {
    if (reasons_) reasons_->Reason(line + ": " + DescribeError(error));
}

void TPatcher::WalkManifest() {
    TRecordTable& manifest = tables_->ManifestTable;
    const int imgName = manifest.FieldIndex("IMGName");
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) {
        const std::string name = manifest.FieldAt(imgName).AsText();
        // The group test counts case: names equal but for case are separate groups.
        if (name != state_.LastImgName && !SwitchGroup(name)) continue;
        if (!state_.TargetStream) {
            const std::string line = FillTemplate("--> Skipping %1/%2", {LowerAscii(manifest.FieldNamed("TXDname").AsText()),
                                                                     LowerAscii(manifest.FieldNamed("ImageName").AsText())});
            log_.AddLogLine(line);
            Report(CurrentPosition(), line);
            continue;
        }
        CheckRecord();
    }
}

bool TPatcher::SwitchGroup(const std::string& imgName) {
    FinishBatch();
    CloseTarget();
    state_.CurrentImgName = imgName;
    state_.LastImgName = imgName;
    state_.ResolvedPath = imgName;
    if (!OpenTest() || !IndexGameFile()) return false;
    // Not guarded: a target that cannot be opened now ends the run.
    state_.TargetStream = OpenGameFile(state_.TargetArchivePath);
    state_.TargetSize = state_.TargetStream->Size();
    view_ = std::make_unique<TPlannedView>(*state_.TargetStream);
    targetJournalPath_ = PathAsWritten(HostPath(state_.TargetArchivePath));
    return true;
}

// Proves the game file is there and can be opened for writing. The stream is
// closed again at once: the indexers open the same files for reading, which
// an unshared stream would refuse.
// A name that leads outside the game is not looked for at all: it is a file
// that is not there.
bool TPatcher::OpenTest() {
    try {
        state_.ResolvedPath = LocateGameFile(state_.ResolvedPath);
        OpenGameFile(state_.ResolvedPath);
        return true;
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Cannot find %1", {LowerAscii(state_.ResolvedPath)});
        log_.AddLogLine(line);
        Report(CurrentPosition(), line);
        Explain(line, error);
        const auto* openError = dynamic_cast<const EFOpenError*>(&error);
        if (openError && openError->Kind() == TOpenFailure::InUse) ++summary_.GameFilesInUse;
        return false;
    }
}

bool TPatcher::IndexGameFile() {
    log_.AddLogLine("Indexing " + LowerAscii(state_.ResolvedPath));
    try {
        const TTextureFile file = IndexArchiveDirectory(state_.ResolvedPath, *tables_);
        state_.TargetArchivePath = file.Path;
        state_.IsLoneTxd = file.IsLoneTxd;
        IndexTextures(*tables_, state_.TargetArchivePath);
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Error parsing %1", {state_.ResolvedPath});
        log_.AddLogLine(line);
        Report(CurrentPosition(), line);
        Explain(line, error);
        return false;
    }
    const int count = tables_->TextureTable.RecordTotal();
    log_.AddLogLine("Parsed " + std::to_string(count) + (count == 1 ? " texture" : " textures"));
    return true;
}

}  // namespace gta3
