// A run's game-file names as the game folder spells them now: journals of
// every version, whatever spelling they kept ("models/gta3.img",
// ".\models\gta3.dir", "MODELS\GTA3.DIR"), read back under one canonical name
// per file (see GameFolder.h), so that runs, ranges and locks compare by it.
#pragma once

#include <string>

#include "Journal.h"

namespace gta3 {

// Makes the names of `run`'s ranges, old bytes and files canonical for the
// game folder `base`; files that come to one name are listed once. A name
// that leads outside the game (none passes the reader) is left as it is.
void CanonicalRunNames(TFileSystem& fs, TJournalRun& run, const std::string& base);

}  // namespace gta3
