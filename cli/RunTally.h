// The one line `apply` ends with on standard error: what the run did overall,
// counted from each manifest record's log line, e.g.
//
//   4 of 5 textures written, 1 skipped; 1 game file not found: hud.txd
//   (looked in /games/gta3, its models and txd folders, and the models and
//   txd folders beside it)
//
// (one line). A dry run says "would be written".
#pragma once

#include <string>
#include <vector>

namespace gta3::cli {

class TRunTally {
public:
    // `base`: the run's base folder, where a game file that "cannot be
    // found" is looked for again to tell a missing file from one that would
    // not open.
    explicit TRunTally(std::string base) : base_(std::move(base)) {}

    // One manifest record's outcome: its log line.
    void Record(const std::string& line);

    // The summary; `folder` is the run's base folder as the user gave it,
    // `gameDirGiven` whether the user named it (--game-dir), `readOnly` how
    // many game files the run found read-only. Where one step fits what went
    // wrong, the line ends by naming it.
    std::string Summary(bool dryRun, const std::string& folder, bool gameDirGiven = true, int readOnly = 0) const;

    // True when every record was written (a dry run: would be) or skipped
    // for a reason of the mod's own (a texture the game does not have,
    // sizes that differ, a damaged replacement), or its game file was not
    // there, and at least one texture was written. A game file that is there
    // but could not be opened for writing fails the run: the player can mend
    // that and apply again.
    bool Succeeded() const { return written_ > 0 && notOpened_.empty(); }

private:
    std::string base_;
    int records_ = 0;
    int written_ = 0;
    int skipped_ = 0;
    std::vector<std::string> notFound_;    // no such file where the run looks
    std::vector<std::string> notOpened_;   // there, but held open or read-only
    std::vector<std::string> refused_;     // names that lead outside the game
    std::vector<std::string> unreadable_;  // "Error parsing": the index failed
};

}  // namespace gta3::cli
