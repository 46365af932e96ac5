// The lines `history` prints: one per run, from its journal as read back
// (see Journal.h), and whether the game files it wrote still match it.
#pragma once

#include <string>

#include "Journal.h"

namespace gta3 {

// One line for `history`: number, when, which mod (its file name and the
// first 12 hex digits of its SHA-256), textures written, state (applied,
// interrupted, partly undone, undone); for a damaged journal, why.
std::string HistoryLine(const TJournalRun& run);
// The same, and whether the files the run wrote still match it: a run not
// undone whose files are missing or of another length is "stale".
std::string HistoryLine(const TJournalRun& run, const std::string& base, TFileSystem& fs = DiskFileSystem());
// Why `run` holds nothing of the game any more (a file it wrote is missing
// or has another length), or empty; for a run not undone.
std::string StaleReason(const TJournalRun& run, const std::string& base, TFileSystem& fs = DiskFileSystem());

}  // namespace gta3
