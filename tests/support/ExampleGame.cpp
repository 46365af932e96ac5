/*
 * Builds two texture dictionaries, packs them into an IMG archive under models, then writes a mod
 * whose manifest records point at them. The manifest is added to the mod after its last record,
 * because AddTo comes once the records are complete.
 */
#include "ExampleGame.h"

#include "ArchiveWriter.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "TxdWriter.h"

namespace gta3::test {

void WriteExampleGame(const std::filesystem::path& folder, const std::array<uint8_t, 3>& methods) {
    TxdWriter generic;
    generic.Add(Texture32("road", 8, 8, 1));
    generic.Add(PalettedTexture("wall", 16, 16, 2));
    TxdWriter hud;
    hud.Add(Texture16("radar00", 8, 8, 3));
    ImgWriter img;
    img.Add("generic.txd", generic.Build());
    img.Add("hud.txd", hud.Build());
    std::filesystem::create_directories(folder / "models");
    img.WriteTo((folder / "models" / "gta3.dir").string());

    constexpr uint8_t kLzh = 2;
    ArchiveWriter mod;
    ManifestWriter manifest;
    // Written in another case than the generic.txd and road packed above, so this record finds its
    // texture only where names are compared without regard to case.
    manifest.Add("models\\gta3.dir", "GENERIC.TXD", "Road", "road.tex", 32);
    mod.Add("road.tex", Texture32("road", 8, 8, 11).BuildReplacement(), methods[0]);
    manifest.Add("models\\gta3.dir", "generic.txd", "wall", "wall.tex", 8);
    mod.Add("wall.tex", PalettedTexture("wall", 16, 16, 12).BuildReplacement(), methods[1]);
    manifest.Add("models\\gta3.dir", "hud.txd", "radar00", "radar00.tex", 16);
    // Has 4 x 4 = 16 pixels, against the 8 x 8 = 64 of the radar00 in hud.txd.
    mod.Add("radar00.tex", Texture16("radar00", 4, 4, 13).BuildReplacement(), methods[2]);  // wrong length
    manifest.Add("models\\gta3.dir", "hud.txd", "radar01", "radar01.tex", 16);              // not in the game file
    // Neither y.tex nor z.tex is put into the mod.
    manifest.Add("models\\missing.dir", "x.txd", "Y", "y.tex", 32);
    manifest.Add("models\\missing.dir", "x.txd", "Z", "z.tex", 32);
    manifest.AddTo(mod, kLzh);
    mod.WriteTo((folder / "example.GTA3_Mod").string());
}

}  // namespace gta3::test
