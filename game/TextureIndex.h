// The texture index: one TextureTable record for every texture of every TXD
// entry listed in EntryTable (layout in TxdLayout.h).
#pragma once

#include <memory>
#include <string>

#include "ImgDirectoryIndex.h"
#include "TypedTables.h"
#include "Stream.h"

namespace gta3 {

// Walks every EntryTable entry whose name, A-Z lowered, contains ".txd" and
// appends its textures to TextureTable, reading `targetArchivePath` (opened
// for reading, others may read). The walk of one TXD stops early, keeping
// the records made so far, where a texture's 112-byte header would not lie
// wholly inside the entry and the file, or after a texture whose data length
// is negative (it would move backwards). A file that cannot be opened raises
// EFOpenError. More textures than the file's bytes can hold apart (each takes
// a 112-byte header at least; only overlapping or repeated entries list
// more), or more than kMaxIndexedTextures, raise EIndexLimit.
void IndexTextures(TPatchTables& tables, const std::string& targetArchivePath);
// The same, reading the open file `file`.
void IndexTextures(TPatchTables& tables, TStream& file);

// A game file indexed for looking at its textures, and the file they lie in,
// open for reading.
struct TIndexedGameFile {
    TTextureFile Target;
    std::unique_ptr<TStream> File;
};
// Indexes the game file `name` (an IMG archive's directory file or a lone
// TXD) into `tables`, EntryTable and TextureTable, opening what it reads
// beneath `base` through the game folder's door; with `base` empty, `name`
// is a file named on its own, not part of a game folder.
TIndexedGameFile IndexGameFile(const std::string& base, const std::string& name, TPatchTables& tables);

}  // namespace gta3
