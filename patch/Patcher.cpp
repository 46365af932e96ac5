#include "Patcher.h"

#include <utility>

#include "Exception.h"
#include "GameFileSearch.h"
#include "HostPath.h"
#include "ImgDirectoryIndex.h"
#include "Manifest.h"
#include "MessageTemplate.h"
#include "TextCompare.h"
#include "TextureIndex.h"
#include "TextureInjection.h"

namespace gta3 {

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
    manifest.SortByField("IMGName", true, false);
    state_.LastImgName.clear();
    log_.AddLogLine("Let's start modding :)");
    state_.TargetStream.reset();

    try {
        WalkManifest();
    } catch (...) {
        state_.TargetStream.reset();
        groupWrites_ = 0;
        throw;
    }
    CloseTarget();
}

void TPatcher::CloseTarget() {
    if (!state_.TargetStream) return;
    const int writes = std::exchange(groupWrites_, 0);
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
            log_.AddLogLine(FillTemplate("--> Skipping %1/%2", {LowerAscii(manifest.FieldNamed("TXDname").AsText()),
                                                                LowerAscii(manifest.FieldNamed("ImageName").AsText())}));
            continue;
        }
        switch (InjectTexture({*tables_, *state_.TargetStream, state_.TargetSize, state_.IsLoneTxd, *archive_,
                               state_.ModFileName, log_, buffers_})) {
            case TInjectionOutcome::Written:
                ++summary_.TexturesWritten;
                ++groupWrites_;
                break;
            case TInjectionOutcome::WriteFailed:
                ++summary_.WritesFailed;
                ++groupWrites_;
                break;
            case TInjectionOutcome::Skipped:
                break;
        }
    }
}

bool TPatcher::SwitchGroup(const std::string& imgName) {
    CloseTarget();
    state_.CurrentImgName = imgName;
    state_.LastImgName = imgName;
    state_.ResolvedPath = imgName;
    if (!OpenTest() || !IndexGameFile()) return false;
    // Not guarded: a target that cannot be opened now ends the run.
    state_.TargetStream = std::make_unique<TFileStream>(state_.TargetArchivePath, TFileMode::ReadWriteExclusive);
    state_.TargetSize = state_.TargetStream->Size();
    return true;
}

// Proves the game file is there and can be opened for writing. The stream is
// closed again at once: the indexers open the same files for reading, which
// an unshared stream would refuse.
// A name that leads outside the game is not looked for at all: it is a file
// that is not there.
bool TPatcher::OpenTest() {
    try {
        if (!StaysInsideGame(state_.ResolvedPath))
            throw EFOpenError("\"" + state_.ResolvedPath + "\" leads outside the game folder; it is not looked for");
        if (!FileExists(state_.ResolvedPath)) state_.ResolvedPath = ResolveGameFile(state_.ResolvedPath);
        TFileStream probe(state_.ResolvedPath, TFileMode::ReadWriteExclusive);
        return true;
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Cannot find %1", {LowerAscii(state_.ResolvedPath)});
        log_.AddLogLine(line);
        Explain(line, error);
        return false;
    }
}

bool TPatcher::IndexGameFile() {
    log_.AddLogLine("Indexing " + LowerAscii(state_.ResolvedPath));
    try {
        IndexArchiveDirectory(state_.ResolvedPath, *tables_, state_);
        IndexTextures(*tables_, state_.TargetArchivePath);
    } catch (const std::exception& error) {
        const std::string line = FillTemplate("Error parsing %1", {state_.ResolvedPath});
        log_.AddLogLine(line);
        Explain(line, error);
        return false;
    }
    const int count = tables_->TextureTable.RecordTotal();
    log_.AddLogLine("Parsed " + std::to_string(count) + (count == 1 ? " texture" : " textures"));
    return true;
}

}  // namespace gta3
