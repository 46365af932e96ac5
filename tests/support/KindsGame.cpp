/*
 * Builds textures from a table of raster kinds and stores them as a small game folder.
 * WriteKindsGame passes each row of kKinds, and a few kinds spelled out on the spot, to
 * TextureOfKind, gathers the results in TxdWriters, and puts the built dictionaries into one
 * archive and one lone file.
 */
#include "KindsGame.h"

#include "ImgWriter.h"
#include "TempDir.h"

namespace gta3::test {

// The order matters: WriteKindsGame picks kKinds[0] and kKinds[6] (pal8888) by position and hands
// out seeds in this order.
const std::vector<TextureKind> kKinds = {
    {"8888", kFormat8888, 32, 1},
    {"888", kFormat888, 32, 1},
    {"1555", kFormat1555, 16, 1},
    {"565", kFormat565, 16, 1},
    {"4444", kFormat4444, 16, 1},
    {"555", kFormat555, 16, 1},
    {"pal8888", kFormatPal8 | kFormat8888, 8, 1},
    {"pal888", kFormatPal8 | kFormat888, 8, 1},
    {"mip8888", kFormat8888 | kFormatMipmap, 32, 2},
};

TxdTexture TextureOfKind(const TextureKind& kind, const std::string& name, uint16_t width, uint16_t height,
                         uint32_t seed) {
    TxdTexture t;
    t.name = name;
    t.rasterFormat = kind.rasterFormat;
    t.alpha = 1;
    t.depth = kind.depth;
    t.levels = kind.levels;
    t.width = width;
    t.height = height;
    if (kind.rasterFormat & kFormatPal8) t.palette = PatternBytes(1024, seed ^ 0x5A5A5A5A);
    if (kind.rasterFormat & kFormatPal4) t.palette = PatternBytes(128, seed ^ 0x5A5A5A5A);
    for (uint8_t level = 0; level < kind.levels; ++level) {
        // Bits are rounded up to whole bytes. A 16 x 8 texture of 32 bits takes 512 bytes and its
        // second level, 8 x 4, takes 128; 8 x 8 at 4 bits takes 32.
        const size_t pixels = size_t{static_cast<uint16_t>(width >> level)} * static_cast<uint16_t>(height >> level);
        t.mipLevels.push_back(PatternBytes((pixels * kind.depth + 7) / 8, seed + level));
    }
    return t;
}

void WriteKindsGame(const std::filesystem::path& game) {
    std::filesystem::create_directories(game / "models");
    std::filesystem::create_directories(game / "txd");
    TxdWriter kinds;
    uint32_t seed = 1;
    for (const TextureKind& kind : kKinds) kinds.Add(TextureOfKind(kind, kind.name, 16, 8, seed++));
    TxdWriter odd;
    odd.Add(TextureOfKind({"pal4", kFormatPal4 | kFormat8888, 4, 1}, "pal4", 8, 8, 20));
    odd.Add(TextureOfKind({"lum8", kFormatLum8, 8, 1}, "lum8", 8, 8, 21));
    TxdTexture dxt = TextureOfKind({"dxt", kFormat565, 16, 1}, "dxt", 8, 8, 22);
    // TextureOfKind knows no compression and made 8 x 8 x 16 bits = 128 bytes, so the level is cut
    // to the size of its four blocks.
    dxt.compression = 1;
    dxt.mipLevels[0].resize(32);  // 4x4 blocks of 8 bytes
    odd.Add(dxt);
    odd.Add(TextureOfKind(kKinds[0], "after", 8, 8, 23));
    ImgWriter img;
    img.Add("kinds.txd", kinds.Build());
    img.Add("odd.txd", odd.Build());
    img.WriteTo((game / "models/gta3.dir").string());
    TxdWriter hud;
    hud.Add(TextureOfKind(kKinds[6], "radar", 32, 32, 30));
    WriteFileBytes(game / "txd/hud.txd", hud.Build());
}

}  // namespace gta3::test
