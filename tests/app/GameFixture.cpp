#include "GameFixture.h"

#include <filesystem>

#include "AppTestUtil.h"
#include "ArchiveWriter.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "Patcher.h"
#include "TxdWriter.h"

namespace gta3::test {

namespace {

constexpr uint8_t kLzh = 2;

// What the mod writes over a texture: the texture-native chunk from its
// first byte to the end of its pixel data (its closing extension stays).
Bytes Replacement(const TxdTexture& texture) {
    const Bytes chunk = texture.Build();
    const size_t headerLength = texture.rasterFormat & kFormatPal8 ? 1140 : 116;
    return Bytes(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(headerLength + texture.mipLevels[0].size()));
}

}  // namespace

GameFixture::GameFixture() {
    TxdWriter generic;
    generic.Add(Texture32("road", 8, 8, 1));
    generic.Add(PalettedTexture("wall", 16, 16, 2));
    TxdWriter hud;
    hud.Add(Texture16("radar00", 8, 8, 3));

    ImgWriter img;
    img.Add("generic.txd", generic.Build());
    img.Add("hud.txd", hud.Build());
    std::filesystem::create_directories(dir_.Path() / "models");
    img.WriteTo((dir_.Path() / "models" / "gta3.dir").string());

    ArchiveWriter mod;
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "GENERIC.TXD", "Road", "road.tex", 32);
    mod.Add("road.tex", Replacement(Texture32("road", 8, 8, 11)), kLzh);
    manifest.Add("models\\gta3.dir", "generic.txd", "wall", "wall.tex", 8);
    mod.Add("wall.tex", Replacement(PalettedTexture("wall", 16, 16, 12)), kLzh);
    manifest.Add("models\\gta3.dir", "hud.txd", "radar00", "radar00.tex", 16);
    mod.Add("radar00.tex", Replacement(Texture16("radar00", 4, 4, 13)), kLzh);  // wrong length
    manifest.Add("models\\gta3.dir", "hud.txd", "radar01", "radar01.tex", 16);  // not in the game file
    manifest.Add("models\\missing.dir", "x.txd", "Y", "y.tex", 32);
    manifest.Add("models\\missing.dir", "x.txd", "Z", "z.tex", 32);
    manifest.AddTo(mod, kLzh);
    mod.WriteTo(ModPath());
}

std::vector<std::string> PatcherLinesForFreshFixture() {
    const GameFixture fixture;
    const CurrentFolderGuard folder;
    RecordingLog log;
    FakeChooser chooser;
    chooser.answers.push_back(fixture.ModPath());
    FakeExit exit;
    TPatcher patcher(log, chooser, exit);
    patcher.BuildTables();
    patcher.PatchRun();
    return log.lines;
}

}  // namespace gta3::test
