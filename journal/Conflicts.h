// Which earlier runs a run would overwrite: where a mod is to write a
// texture whose bytes a still-applied earlier run of the same base folder
// wrote, so that `apply`, `show` and the sheet can say so before or as it
// happens ("overwrites 12 textures of run 3 (XboxRoads.GTA3_Mod,
// 2026-12-14 20:31)").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FileSystem.h"

namespace gta3 {

// One texture write a run plans.
struct TPlannedTextureWrite {
    std::string Path;  // the game file as the journal names it: relative to the base folder, as the disk spells it
    int64_t Position = 0;
    int64_t Length = 0;
    std::string Texture;  // "TXD/texture"
};

// An earlier still-applied run whose bytes planned writes would overwrite.
struct TRunConflict {
    int Run = 0;
    std::string ModFile;    // the mod's file name
    std::string StartedAt;  // local time, "2026-12-14 20:31"
    int Textures = 0;       // textures (distinct planned writes by name) that would overwrite its bytes
    std::vector<std::string> TextureNames;  // those textures, in the order planned
};

// For each still-applied run before `ownRun` (every one when none: a dry
// run), oldest first, the planned writes over bytes it holds now: bytes it
// was the latest still-applied run to write. Damaged journals count as no
// run. Reads the journals' range tables, not their old bytes.
std::vector<TRunConflict> FindConflicts(TFileSystem& fs, const std::string& base, std::optional<int> ownRun,
                                        const std::vector<TPlannedTextureWrite>& writes);

// "overwrites 12 textures of run 3 (XboxRoads.GTA3_Mod, 2026-12-14 20:31)"
std::string ConflictLine(const TRunConflict& conflict);

}  // namespace gta3
