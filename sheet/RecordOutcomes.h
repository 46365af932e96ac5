// What a patch run would do with each record of a mod.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gta3 {

// What a dry run of the mod at `modFile` on the game folder `gameDir` says.
// Nothing is written to the game files.
struct TPredictedRun {
    // One entry per manifest record, in manifest order: the line the run
    // logs for the record ("Check OK, Injecting generic.txd/road  - OK!" or
    // the "--> Skipping" line that says why), or nothing where it is not
    // known.
    std::vector<std::optional<std::string>> Outcomes;
    // Per record the same way: the earlier run still applied in `gameDir`
    // whose texture it would write over ("overwrites run 3
    // (XboxRoads.GTA3_Mod, 2026-12-14 20:31)"), or empty.
    std::vector<std::string> Overwrites;
    // One line per such run: "overwrites 12 textures of run 3 (...)".
    std::vector<std::string> ConflictLines;
};
TPredictedRun PredictRecordOutcomes(const std::string& modFile, const std::string& gameDir);

// A record's log line in a player's words: "would be written", "skipped:
// sizes differ (372 expected, 373 given)", "skipped: the game file has no
// texture hud.txd/compass", ... A line it does not know comes back as it is.
std::string PlainOutcome(const std::string& logLine);

}  // namespace gta3
