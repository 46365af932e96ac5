// What a patch run would do with each record of a mod.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "RunObserver.h"

namespace gta3 {

// What a dry run of the mod at `modFile` on the game folder `gameDir` says.
// Nothing is written to the game files.
struct TPredictedRun {
    // One entry per manifest record, in manifest order: what the run does
    // with it and the line it logs ("Check OK, Injecting generic.txd/road  -
    // OK!" or the "--> Skipping" line that says why), or nothing where it is
    // not known.
    std::vector<std::optional<TRecordOutcome>> Outcomes;
    // Per record the same way: the earlier run still applied in `gameDir`
    // whose texture it would write over ("overwrites run 3
    // (XboxRoads.GTA3_Mod, 2026-12-14 20:31)"), or empty.
    std::vector<std::string> Overwrites;
    // One line per such run: "overwrites 12 textures of run 3 (...)".
    std::vector<std::string> ConflictLines;
};
TPredictedRun PredictRecordOutcomes(const std::string& modFile, const std::string& gameDir);

// A record's outcome in a player's words: "would be written", "skipped:
// sizes differ (372 expected, 373 given)", "skipped: the game file has no
// texture hud.txd/compass", ...; a write that failed as its log line.
std::string PlainOutcome(const TRecordOutcome& outcome);

}  // namespace gta3
