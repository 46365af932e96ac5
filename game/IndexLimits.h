// What the indexes of a game file hold at most. A game folder may come from
// a stranger: its directory file can be of any length and its entries may
// all point at the same bytes, so that every texture there is listed once per
// entry. Past these bounds the index refuses the file instead of growing
// with what the directory says.
#pragma once

#include <cstdint>

#include "Exception.h"

namespace gta3 {

// A game file the indexes refuse: a directory with more entries than any
// game's, or more textures than its bytes can hold apart.
GTA3_DECLARE_EXCEPTION(EIndexLimit, Exception);

// Entries of one IMG directory file: GTA3's gta3.dir lists about 5,000, so
// 2^20 (a directory file of 32 MiB) is far more than any game holds.
constexpr int64_t kMaxImgDirectoryEntries = int64_t{1} << 20;

// Textures of one game file: a game folder at GTA3's scale holds about
// 15,000 in all its files.
constexpr int64_t kMaxIndexedTextures = int64_t{1} << 18;

}  // namespace gta3
