// What the window's undo boxes say, in a player's words: the question names
// the run, its mod, when it ran and the folder; the answer says how many
// textures came back and, when some did not, which and why.
#pragma once

#include <string>

#include "Journal.h"
#include "Undo.h"

namespace gta3 {

// "Take back run 1 (example.GTA3_Mod, 2026-12-16 14:57) in /games/gta3?";
// with `laterApplied`, that the later runs stay.
std::string UndoQuestion(const TJournalRun& run, const std::string& folder, bool laterApplied = false);

// The run as an entry of "Undo a run": "3 - XboxRoads.GTA3_Mod - 2026-12-14 20:31".
std::string UndoChoiceCaption(const TJournalRun& run);

// "Run 1 is taken back: 4 textures restored.", which textures stay as later
// runs wrote them, and, when the run could not be taken back completely,
// what was left alone and why, with undo's own lines as the details.
// `laterApplied`: later runs stayed applied (the texture cache then stays
// aside).
std::string UndoAnswer(const TJournalRun& run, const TUndoOutcome& outcome, bool laterApplied = false);

// The answer when the newest journal is damaged: nothing is taken back.
// With `asked` (a run before the damaged one, taken back alone), the way to
// take that one back anyway.
std::string DamagedJournalAnswer(const TJournalRun& run, const std::string& folder, int asked = 0);

// The answer when run `number` is no longer applied (taken back, forgotten).
std::string NotAppliedAnswer(int number, const std::string& folder);

// The answer when the folder's journal holds no run that can be taken back.
std::string NothingToUndoAnswer(const std::string& folder);

}  // namespace gta3
