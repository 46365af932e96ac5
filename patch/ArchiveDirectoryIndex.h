// Finding a game file and listing the entries that may hold textures.
//
// IMG directory file: 32-byte records, no header, no trailer (little-endian);
// bytes after the last whole record are ignored.
//   0   4  uint32 offset of the entry in the IMG archive, in 2048-byte sectors
//   4   4  uint32 length of the entry, in 2048-byte sectors
//   8  24  name, NUL-ended unless it fills all 24 bytes
// The IMG archive is the directory file's path with the extension ".img".
//
// Names are the run's Windows-style names; only the file layer maps them
// onto the host's folders.
#pragma once

#include <string>
#include <string_view>

#include "PatchRunState.h"
#include "PatchTables.h"

namespace gta3 {

constexpr int64_t kImgSectorSize = 2048;
constexpr int kImgDirectoryRecordSize = 32;

// The path under which to open a game file the manifest names: the last of
// "models\", "txd\", "..\txd\", "..\models\" under which a file (not a folder)
// of that name exists, else the name unchanged.
std::string ResolveGameFile(const std::string& name);

// The extension of `path`: from the last "." after the last "\" or ":" to
// the end, dot included; empty when there is none.
std::string PathExtension(std::string_view path);
// The part of `path` after its last "\" or ":".
std::string PathFileName(std::string_view path);

// Empties EntryTable and TextureTable, sets state.IsLoneTxd and
// state.TargetArchivePath, and lists the entries of the IMG directory (or the
// one entry of the lone TXD file) at `path` in EntryTable. A file that cannot
// be opened raises EFOpenError.
void IndexArchiveDirectory(const std::string& path, TPatchTables& tables, TRunState& state);

}  // namespace gta3
