// The game folder's own door: every game file a run, an undo or a look at
// the game opens goes through it, under its one name.
//
// A game file's name is made canonical before it is journaled, compared or
// opened: "\" between components, "." and ".." resolved (never above the
// game folder, but for the "txd" and "models" folders beside it, which the
// game-file search reaches), each component in the letter case found on
// disk. Opening resolves the name beneath the game folder: a link (or
// junction) on the way that leads out of it is refused, one that stays
// inside is followed. A game file is never the journal folder's or a file in
// it, judged by the opened file's identity, not by its name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "FileSystem.h"
#include "Stream.h"

namespace gta3 {

// The tool's own folder inside a game folder, where the undo journals of the
// runs applied to it are kept: no part of the game, and out of a mod's reach
// (the door opens nothing in it).
constexpr const char* kJournalFolder = "gta3patch-undo";

// `name` with "\" between components and "." and ".." resolved, without a
// look at the disk; none when it leads outside the game (as StaysInsideGame
// judges). A leading "..\txd\" or "..\models\" is kept.
std::optional<std::string> LexicalGameName(const std::string& name);

class TGameFolder {
public:
    TGameFolder(TFileSystem& fs, std::string base) : fs_(fs), base_(std::move(base)) {}

    const std::string& Base() const { return base_; }

    // The canonical name of `name` (relative to the game folder). Raises
    // EFOpenError (TOpenFailure::Outside) when it leads outside the game.
    std::string Canonical(const std::string& name) const;
    // Opens the game file `name`, confined beneath the game folder, and
    // refuses the journal folder's files. Raises EFOpenError.
    std::unique_ptr<TStream> OpenGameFile(const std::string& name, TFileMode mode);
    // The game file's identity, none when it is not there.
    std::optional<TFileStream::TIdentity> Identity(const std::string& name);

private:
    TFileSystem& fs_;
    std::string base_;
};

}  // namespace gta3
