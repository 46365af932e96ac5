// What a patch run tells its caller while it runs: the log, the reason
// behind a terse log line, and each manifest record's outcome.
#pragma once

#include <string>

namespace gta3 {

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

    // A manifest record's outcome: its position in the manifest as the mod
    // holds it (from 0, before the sort) and its log line (the group's
    // "Cannot find"/"Error parsing" line for the record that opened a group
    // that failed).
    virtual void RecordOutcome(int position, const std::string& line) {
        (void)position;
        (void)line;
    }
};

}  // namespace gta3
