// What `history --run N` and `forget --run N` do with one run of a base
// folder (see Journal.h for the folder, Undo.h for the rule of runs taken
// back from among later ones).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "GameFolderLock.h"
#include "Journal.h"

namespace gta3 {

// Run `number`'s history line, then one line per range it journaled: the
// game file, position and length, and whether it holds the run's bytes,
// which later still-applied runs wrote over it, or that it was taken back.
// None when there is no such run. Old bytes are read for ranges no later
// run wrote over only.
std::optional<std::vector<std::string>> RunDetailLines(TFileSystem& fs, const std::string& base, int number);

struct TForgetOutcome {
    bool Forgotten = false;
    std::string Line;  // what was done, or why not
};

// Drops the journal of run `number` when it is damaged or stale (a file it
// wrote is missing or has another length), so that it blocks nothing; any
// other run, and a journal another program holds open, is left, saying why.
// Its texture cache files stay. Holds the game folder's lock throughout
// (raising EGameFolderBusy when another has it and `waiting` says not to wait).
TForgetOutcome ForgetRun(TFileSystem& fs, const std::string& base, int number, const TLockWaiting& waiting = {});

}  // namespace gta3
