// The one line `apply` ends with on standard error: what the run did overall,
// counted from each manifest record's outcome, e.g.
//
//   4 of 5 textures written, 1 skipped; 1 game file not found: hud.txd
//   (looked in /games/gta3, its models and txd folders, and the models and
//   txd folders beside it)
//
// (one line). A dry run says "would be written".
#pragma once

#include <string>
#include <vector>

#include "RunObserver.h"

namespace gta3::cli {

class TRunTally {
public:
    void Record(const TRecordOutcome& outcome);

    // The summary; `folder` is the run's base folder as the user gave it,
    // `gameDirGiven` whether the user named it (--game-dir). Where one step
    // fits what went wrong, the line ends by naming it.
    std::string Summary(bool dryRun, const std::string& folder, bool gameDirGiven = true) const;

private:
    int records_ = 0;
    int written_ = 0;
    int skipped_ = 0;
    std::vector<std::string> notFound_;    // no such file where the run looks
    std::vector<std::string> notOpened_;   // there, but held open or read-only
    int readOnly_ = 0;                     // of those, read-only
    std::vector<std::string> refused_;     // names that lead outside the game
    std::vector<std::string> unreadable_;  // "Error parsing": the index failed
};

}  // namespace gta3::cli
