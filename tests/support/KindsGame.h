// Test-only game folders holding textures of every raster kind that a
// picture can round-trip through, and of kinds it cannot, for the pictures
// tests (export, make --pictures).
//
//   models/gta3.dir, .img   kinds.txd: one texture of each kind of kKinds,
//                           named as the kind ("8888", "pal888", ...);
//                           odd.txd: a 4-bit palette, an 8-bit luminance
//                           texture, a DXT1 texture, then "after" (32-bit)
//   txd/hud.txd             a lone TXD: "radar" (8-bit palette)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TxdWriter.h"

namespace gta3::test {

struct TextureKind {
    const char* name;
    uint32_t rasterFormat;
    uint8_t depth;
    uint8_t levels;
};

// Every kind a record carries: 32-bit 8888 and 888; 16-bit 1555, 565, 4444,
// 555; 8-bit palettes of 8888 and 888; 8888 with two mip levels.
extern const std::vector<TextureKind> kKinds;

// A texture of `kind`, `width` x `height` (even), filled with bytes that
// follow from `seed` (every later mip level half the size of the one before).
TxdTexture TextureOfKind(const TextureKind& kind, const std::string& name, uint16_t width, uint16_t height,
                         uint32_t seed);

// Writes the folder above under `game`.
void WriteKindsGame(const std::filesystem::path& game);

}  // namespace gta3::test
