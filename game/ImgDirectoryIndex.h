// Listing the entries of a game file that may hold textures.
//
// IMG directory file: 32-byte records, no header, no trailer (little-endian);
// bytes after the last whole record are ignored.
//   0   4  uint32 offset of the entry in the IMG archive, in 2048-byte sectors
//   4   4  uint32 length of the entry, in 2048-byte sectors
//   8  24  name, NUL-ended unless it fills all 24 bytes
// The IMG archive is the directory file's path with the extension ".img".
// A lone TXD file is one entry that stands for the whole file.
#pragma once

#include <string>

#include "TypedTables.h"

namespace gta3 {

class TGameFolder;

constexpr int64_t kImgSectorSize = 2048;
constexpr int kImgDirectoryRecordSize = 32;

// The file that holds a game file's textures: the IMG archive beside a
// directory file, or the lone TXD file itself.
struct TTextureFile {
    std::string Path;
    bool IsLoneTxd = false;
};

// The file that holds the textures of the game file named `path`, decided by
// its extension alone (".txd": the file itself; else the ".img" beside it).
TTextureFile TextureFileOf(const std::string& path);

// Empties EntryTable and TextureTable and lists the entries of the IMG
// directory (or the one entry of the lone TXD file) `name`, under the folder
// `base`, in EntryTable; gives the file that holds them, under `base` as
// well. A lone TXD's entry is named by what follows the last "\" of `name`. A file that cannot be opened raises
// EFOpenError; a directory file of more than kMaxImgDirectoryEntries records
// raises EIndexLimit before any is read.
// `base` not empty: opened through the game folder's door (GameFolder.h).
TTextureFile IndexArchiveDirectory(const std::string& base, const std::string& name, TPatchTables& tables);
// The same, through the game folder `game`.
TTextureFile IndexArchiveDirectory(TGameFolder& game, const std::string& name, TPatchTables& tables);
// The same, with `name` relative to the current folder or absolute.
TTextureFile IndexArchiveDirectory(const std::string& name, TPatchTables& tables);

}  // namespace gta3
