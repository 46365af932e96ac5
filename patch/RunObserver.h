// What a patch run tells its caller while it runs: the log, the reason
// behind a terse log line, and each manifest record's outcome.
#pragma once

#include <string>

namespace gta3 {

// What became of one manifest record, and the line that says so.
enum class TRecordKind {
    Written,             // " - OK!": the replacement is in place
    WouldBeWritten,      // " - not written (dry run)"
    WriteFailed,         // checked, but its write failed or could not be made
    TextureNotFound,     // "--> Skipping:  not found : ": the game file has no such texture
    NamesDiffer,         // "--> Skipping : Names do not match: "
    DamagedReplacement,  // "--> Skipping: Compression error at image "
    SizesDiffer,         // "--> Skipping: Sizes do not match: "
    PastFileEnd,         // "--> Skipping: write would run past the end of the file: "
    PastEntryEnd,        // "... past the end of the IMG entry: "
    PastTextureEnd,      // "... past the end of the texture: "
    DataLengthDiffers,   // "--> Skipping: the replacement's data length is not the texture's: "
    NoJournal,           // "--> Skipping: no undo journal, not written: "
    // "Cannot find": the group's game file ...
    GameFileMissing,    // is not where the run looks (or is no file)
    GameFileInUse,      // is held by another program
    GameFileReadOnly,   // is read-only
    GameFileNotOpened,  // is there, but would not open for writing for another reason
    GameFileRefused,    // has a name, or a link, that leads outside the game folder
    // "Error parsing": the group's game file could not be indexed.
    GameFileUnreadable,
    GroupSkipped,  // "--> Skipping ": a later record of a group whose game file failed
};

struct TRecordOutcome {
    // In the manifest as the mod holds it (from 0, before the sort).
    int Position = -1;
    TRecordKind Kind = TRecordKind::Written;
    std::string Line;  // the record's log line
    // What the line names after its words: "generic.txd/road", the sizes
    // "372/373", the game file "models\gta3.dir".
    std::string Subject;
};

class TRunObserver {
public:
    virtual ~TRunObserver() = default;

    // The run's log: single-byte text lines.
    virtual void AddLogLine(const std::string& line) = 0;
    // Replaces the last line by that line followed by `suffix`.
    virtual void AppendToLastLogLine(const std::string& suffix) = 0;

    // Why the mod could not be opened, why a game file "cannot be found"
    // (missing, read-only, held open by another program) or could not be
    // parsed, why a target did not close cleanly, why the journal failed. The
    // log's own lines stay as they are; the command line prints these on
    // standard error. Comes after the log line it explains.
    virtual void Reason(const std::string& text) { (void)text; }

    // A manifest record's outcome, once its line is logged (the group's
    // "Cannot find"/"Error parsing" line for the record that opened a group
    // that failed).
    virtual void RecordOutcome(const TRecordOutcome& outcome) { (void)outcome; }
};

}  // namespace gta3
