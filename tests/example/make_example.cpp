// make_example OUTDIR: writes a small example game folder and a texture mod
// for it, made with the test fixture writers.
//
//   OUTDIR/game/models/gta3.dir   IMG directory: generic.txd, bus.dff, particle.txd
//   OUTDIR/game/models/gta3.img   the IMG archive
//   OUTDIR/game/txd/hud.txd       a lone TXD file
//   OUTDIR/example.GTA3_Mod       the mod: four replacements and one record
//                                 whose texture the game does not have
#include <cstdio>
#include <exception>
#include <filesystem>

#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3::test {
namespace {

void MakeExample(const std::filesystem::path& out) {
    std::filesystem::create_directories(out / "game/models");
    std::filesystem::create_directories(out / "game/txd");

    TxdWriter generic;
    generic.Add(Texture32("road", 16, 16, 1));
    generic.Add(Texture16("kerb", 16, 16, 2));
    generic.Add(PalettedTexture("sign", 16, 16, 3));
    TxdWriter particle;
    particle.Add(Texture32("smoke", 8, 8, 4));
    particle.Add(Texture16("spark", 8, 8, 5));
    ImgWriter img;
    img.Add("generic.txd", generic.Build());
    img.Add("bus.dff", PatternBytes(3000, 6));
    img.Add("particle.txd", particle.Build());
    img.WriteTo((out / "game/models/gta3.dir").string());

    TxdWriter hud;
    hud.Add(PalettedTexture("radar", 32, 32, 7));
    hud.Add(Texture32("crosshair", 16, 16, 8));
    WriteFileBytes(out / "game/txd/hud.txd", hud.Build());

    // The replacements: new pixels under the same names and sizes, coded by
    // the four built-in methods.
    ArchiveWriter mod;
    mod.methodId = "LH5";
    mod.Add("road.tex", Texture32("road", 16, 16, 101).BuildReplacement(), 4);
    mod.Add("sign.tex", PalettedTexture("sign", 16, 16, 102).BuildReplacement(), 2);
    mod.Add("smoke.tex", Texture32("smoke", 8, 8, 103).BuildReplacement(), 1);
    mod.Add("radar.tex", PalettedTexture("radar", 32, 32, 104).BuildReplacement(), 0);
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "road.tex", 32);
    manifest.Add("models\\gta3.dir", "generic.txd", "sign", "sign.tex", 8);
    manifest.Add("models\\gta3.dir", "particle.txd", "smoke", "smoke.tex", 32);
    manifest.Add("hud.txd", "hud.txd", "radar", "radar.tex", 8);
    manifest.Add("hud.txd", "hud.txd", "compass", "compass.tex", 32);
    manifest.AddTo(mod, 4);
    mod.WriteTo((out / "example.GTA3_Mod").string());
}

}  // namespace
}  // namespace gta3::test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example OUTDIR\n");
        return 2;
    }
    try {
        gta3::test::MakeExample(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_example: %s\n", error.what());
        return 1;
    }
    std::printf("%s/game (models/gta3.dir, models/gta3.img, txd/hud.txd) and %s/example.GTA3_Mod\n", argv[1], argv[1]);
    return 0;
}
