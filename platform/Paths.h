// Paths, in one place: names as mods and journals write them (the Windows
// way) and their mapping onto the host's file system.
//
// Names written the Windows way ("models\gta3.dir", "..\txd\HUD.TXD") mapped
// onto the real file system. "\" and "/" both separate folders; a component
// that does not exist with its exact case matches the first folder entry (in
// byte order) that equals it ignoring ASCII case, as Wine does. Everything
// above the file-system boundary keeps the names as the run spells them.
#pragma once

#include <string>
#include <string_view>

namespace gta3 {

// The host path for `path`. Components that match nothing are kept as written
// (after the separator change), so opening the result fails as it should.
std::string HostPath(const std::string& path);

// What HostPath gives when every component of `path` exists as written: the
// components joined by "/" (empty ones dropped, a leading separator kept as
// "/"). Whatever opens under this name, HostPath would have named too.
std::string PathAsWritten(const std::string& path);

// `path` as messages show it to the user: the host's way, every separator
// the host's own ("/" here, "\" on Windows), so that a game-file name the
// Windows way joined to a folder does not read half one way, half the other.
std::string ShownHostPath(const std::string& path);

// True when `path` names an existing regular file (a folder does not count).
bool FileExists(const std::string& path);
// True when `path` names anything but a folder: a regular file, or a FIFO,
// device or socket (which opening a file stream refuses).
bool NonFolderExists(const std::string& path);

// Game-file names as mods write them: "\" ends a folder and ":" a drive
// ("models\gta3.dir", "C:hud.txd"). "/" is known only to the file layer.
//
// The extension of `path`: from the last "." after the last "\" or ":" to
// the end, dot included; empty when there is none.
std::string PathExtension(std::string_view path);
// The part of `path` after its last "\" or ":".
std::string PathFileName(std::string_view path);
// `path` with every "/" made "\": a name as manifests and journals write it,
// and as the player knows it ("models/gta3.dir" gives "models\gta3.dir").
std::string WindowsName(std::string path);

// Host paths (either separator):
// `folder` joined with `name` ("" stands for the current folder).
std::string JoinPath(const std::string& folder, const std::string& name);
// The part of `path` after its last "\" or "/".
std::string HostFileName(const std::string& path);
// HostPath of `name` under the folder `base`, given relative to `base`
// ("models\GTA3.IMG" under a base holding models/gta3.img gives
// "models/gta3.img"); `base` itself is taken as it is.
std::string HostPathUnder(const std::string& base, const std::string& name);

// `name`, relative to the folder `base`, as the file system spells it: each
// component that exists in the letter case found on disk (on Windows its
// long name too, for a short 8.3 one), the rest as written; "\" between
// components. `name` must hold no "." or ".." but leading ".." ones, which
// are kept.
std::string NameOnDisk(const std::string& base, const std::string& name);

// `path` as one word of a command the user is told to type in this system's
// shell: as it is when it holds nothing the shell reads, otherwise quoted
// (POSIX shells: in '...', a "'" as '\''; Windows: in "...").
std::string CommandLineWord(const std::string& path);

}  // namespace gta3
