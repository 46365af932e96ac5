// How apply, undo and forget meet another gta3patch working on the same game
// folder: they wait for it, saying so on standard error, or with --no-wait
// refuse with exit 1.
#pragma once

#include <string>

#include "GameFolderLock.h"

namespace gta3::cli {

// The waiting of `command` ("apply", "undo", "forget").
TLockWaiting CommandWaiting(const std::string& command, bool noWait);
// Tells on standard error that another gta3patch holds `base`; gives 1.
int ReportBusy(const std::string& command, const std::string& base);

}  // namespace gta3::cli
