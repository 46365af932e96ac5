// What the window's undo boxes say, in a player's words: the question names
// the run, its mod, when it ran and the folder; the answer says how many
// textures came back and, when some did not, which and why.
#pragma once

#include <string>

#include "Journal.h"
#include "Undo.h"

namespace gta3 {

// "Take back run 1 (example.GTA3_Mod, 2026-12-16 14:57) in /games/gta3?"
std::string UndoQuestion(const TJournalRun& run, const std::string& folder);

// "Run 1 is taken back: 4 textures restored." and, when the run could not
// be taken back completely, what was left alone and why, with undo's own
// lines as the details.
std::string UndoAnswer(const TJournalRun& run, const TUndoOutcome& outcome);

// The answer when the newest journal is damaged: nothing is taken back.
std::string DamagedJournalAnswer(const TJournalRun& run, const std::string& folder);

// The answer when the folder's journal holds no run that can be taken back.
std::string NothingToUndoAnswer(const std::string& folder);

}  // namespace gta3
