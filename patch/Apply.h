// A patch run as one call: from a mod file and a base folder to the written
// game.
//
// The run loads the mod's manifest, sorts it by game file and walks it
// group by group (the records that name one game file): it finds the game
// file under the base folder, indexes it, checks each record's replacement
// and writes the batch of checked records after journaling their old bytes.
// Every relative name (the manifest's game files, the undo journal's
// folder, the texture cache) is taken from the base folder of the request;
// nothing is resolved from the process's current folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Conflicts.h"
#include "Exception.h"
#include "FileSystem.h"
#include "GameFolderLock.h"
#include "RunObserver.h"

namespace gta3 {

// The mod file could not be opened, or holds no manifest that can be
// loaded; nothing was looked at in the game. The message says why.
GTA3_DECLARE_EXCEPTION(EModOpenError, Exception);

// A batch of checked records is written once their replacements and old
// bytes together hold this many bytes (or its group ends): one journal flush
// for the batch, and the run's memory bounded by it. The first batch's
// memory is fresh, and the system clears every page of it at first touch,
// which costs more than the few extra journal flushes of a smaller batch
// (a dozen for the 25 MB of a GTA3-scale mod).
constexpr int64_t kDefaultBatchBytes = 16 << 20;

// How a run treats the game: the defaults are those of the window.
struct TRunOptions {
    // Every check, the same log, but each " - OK!" becomes " - not written
    // (dry run)": no game file is opened for writing and nothing is made.
    bool DryRun = false;
    // Keep the undo journal in "gta3patch-undo" of the base folder, and
    // flush the written game files at the end of their group; without it a
    // run cannot be undone.
    bool Journal = true;
    // Leave the game's texture cache (models\txd.img, models\txd.dir,
    // data\CAPS.DAT) where it is after writing into an IMG archive.
    bool KeepCache = false;
    int64_t BatchBytes = kDefaultBatchBytes;
    // Another gta3patch working on the game folder: a run that may write
    // waits for it (told through Waiting.OnWaiting) or, by default, raises
    // EGameFolderBusy before its first log line.
    TLockWaiting Waiting;
};

struct TApplyRequest {
    std::string ModPath;     // the mod file
    std::string BaseFolder;  // absolute; the folder the manifest's names are relative to
    TRunOptions Options;
    // Every file operation of the run: opening and closing the mod, the game
    // files and the journal, the game folder's lock, the looks at names on
    // disk (letter case, whether a file is there), and deleting or moving
    // files (the texture cache); the disk when none.
    TFileSystem* Files = nullptr;
};

// What a run did: the records whose replacement is in place, and the writes
// that failed (a texture whose write failed, or a target file that did not
// close cleanly after writes).
struct TRunSummary {
    int Records = 0;  // in the manifest
    int TexturesWritten = 0;
    int WritesFailed = 0;
    // Failures that make the run fail though every record was handled: the
    // journal could not be made or completed, a written game file could not
    // be flushed. Each also went to the observer as a reason.
    std::vector<std::string> Errors;
    // Said once after a run that moved the game's texture cache aside.
    std::string CacheNote;
    // Groups skipped ("Cannot find", or "Error parsing" for an IMG archive
    // held while its directory was free) because another program held their
    // game file: unlike a missing file, the run could not do its job.
    int GameFilesInUse = 0;
    // Groups skipped ("Cannot find") because their game file is read-only.
    int GameFilesReadOnly = 0;
    // Groups skipped ("Cannot find") because their game file, though there,
    // would not open for writing for another reason.
    int GameFilesNotOpened = 0;
    // The textures the run wrote (a dry run: would write), with the
    // manifest position of the record that asked for each.
    struct TTextureWrite {
        int Position = -1;
        TPlannedTextureWrite Write;
    };
    std::vector<TTextureWrite> Writes;
    // The run's number in the base folder's undo journal; none without one.
    std::optional<int> RunNumber;

    // The run did its job: it wrote at least one texture (a dry run: would
    // write), no write failed, nothing failed the run, and every game file
    // that was there could be opened for writing. Records skipped for a
    // reason of the mod's own, and game files that are not there, do not
    // fail it.
    bool Succeeded() const {
        return !Writes.empty() && WritesFailed == 0 && Errors.empty() && GameFilesInUse == 0 &&
               GameFilesReadOnly == 0 && GameFilesNotOpened == 0;
    }
};

// One run. Logs "Let's start modding :)" once the manifest is loaded, then
// every step. A mod that cannot be opened raises EModOpenError before any
// log line; an IMG archive that cannot be opened for writing after its
// index was made raises out of the run (the batch checked before it is
// written and journaled first).
TRunSummary Apply(const TApplyRequest& request, TRunObserver& observer);

// The earlier runs still applied in the request's base folder whose bytes
// the run `summary` tells of wrote over (a dry run: would write over),
// oldest first. Reads the journals' range tables only; a journal that
// cannot be read counts as no run.
std::vector<TRunConflict> RunConflicts(const TApplyRequest& request, const TRunSummary& summary);

}  // namespace gta3
