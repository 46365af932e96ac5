// What a patch run would do with each record of a mod.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gta3 {

// One entry per manifest record of the mod at `modFile`, in manifest order:
// the line a patch run of that mod on the game folder `gameDir` would log
// for the record ("Check OK, Injecting generic.txd/road  - OK!" or the
// "--> Skipping" line that says why), or nothing where it is not known.
// Nothing is written to the game files.
std::vector<std::optional<std::string>> PredictRecordOutcomes(const std::string& modFile, const std::string& gameDir);

// A record's log line in a player's words: "would be written", "skipped:
// sizes differ (372 expected, 373 given)", "skipped: the game file has no
// texture hud.txd/compass", ... A line it does not know comes back as it is.
std::string PlainOutcome(const std::string& logLine);

}  // namespace gta3
