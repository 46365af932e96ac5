// A small mod and the game files it patches, written into a folder:
//
//   example.GTA3_Mod        manifest + replacements
//   models/gta3.dir, .img   an IMG archive holding generic.txd (road, wall)
//                           and hud.txd (radar00)
//
// The manifest has records that inject, one whose replacement has the wrong
// length, one whose texture is not in the game file, and two whose game file
// does not exist, so a run writes each kind of line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace gta3::test {

// `methods`: the archive method of the road, wall and radar00 entries (the
// manifest is LZH-coded).
void WriteExampleGame(const std::filesystem::path& folder, const std::array<uint8_t, 3>& methods = {2, 2, 2});

}  // namespace gta3::test
