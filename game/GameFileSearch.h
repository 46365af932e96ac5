// Finding the game file a manifest names, and keeping those names inside the
// game.
//
// A name is looked up relative to the run's base folder (the folder of the
// mod file, or the one given on the command line) and under four folder
// prefixes, so the search reaches the base folder, its "models" and "txd"
// folders, and the "txd" and "models" folders beside it.
#pragma once

#include <string>

#include "FileSystem.h"

namespace gta3 {

// The name under which to open a game file the manifest names, relative to
// the base folder `base`: the last of "models\", "txd\", "..\txd\",
// "..\models\" under which a file (not a folder) of that name exists, else
// the name unchanged. A FIFO or device counts as found, so that opening it
// fails with the reason it is refused. Looked for through `fs`; without one,
// on the disk.
std::string ResolveGameFile(TFileSystem& fs, const std::string& base, const std::string& name);
std::string ResolveGameFile(const std::string& base, const std::string& name);

// False for a name a mod may not use: an absolute one (beginning with "\" or
// "/", or with a drive letter and ":"), or one whose ".." components, taken
// as written, lead outside what the search reaches: the base folder and the
// "txd" and "models" folders beside it ("..\txd\hud.txd" stays inside;
// "..\..\x.txd", "..\outside\x.txd" and "models\..\..\x.txd" do not). The
// disk is not looked at.
bool StaysInsideGame(const std::string& name);

// Where a patch run opens the game file a manifest names, relative to the
// base folder `base`: the name as it is when such a file exists, else what
// ResolveGameFile finds. A name that leads outside the game raises
// EFOpenError without a look at the disk.
std::string LocateGameFile(TFileSystem& fs, const std::string& base, const std::string& name);
std::string LocateGameFile(const std::string& base, const std::string& name);

}  // namespace gta3
