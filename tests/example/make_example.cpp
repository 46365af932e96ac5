// make_example OUTDIR [--several]: writes a small example game folder and a
// texture mod for it, made with the test fixture writers; with --several,
// three more mods over overlapping textures, for stacking mods.
//
//   OUTDIR/game/models/gta3.dir   IMG directory: generic.txd, bus.dff, particle.txd
//   OUTDIR/game/models/gta3.img   the IMG archive
//   OUTDIR/game/txd/hud.txd       a lone TXD file
//   OUTDIR/example.GTA3_Mod       the mod: four replacements and one record
//                                 whose texture the game does not have
//   OUTDIR/Roads.GTA3_Mod         (--several) road and kerb
//   OUTDIR/Signs.GTA3_Mod         (--several) road, sign and radar
//   OUTDIR/Night.GTA3_Mod         (--several) road and smoke
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3::test {
namespace {

using Rgba = std::array<uint8_t, 4>;

// Pixels painted by `paint`(x, y), rows top to bottom.
Bytes Paint(uint16_t width, uint16_t height, const std::function<Rgba(int, int)>& paint) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = paint(x, y);
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

// Distance of a pixel's centre from the middle of a `size` square.
double FromMiddle(int x, int y, int size) { return std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0); }

// Asphalt with dashes of `line` along the middle.
TxdTexture Road(Rgba line) {
    return PaintedTexture("road", 16, 16, 32, Paint(16, 16, [&](int x, int y) -> Rgba {
        if ((x == 7 || x == 8) && y % 8 < 5) return line;
        const auto grey = static_cast<uint8_t>(70 + (x * 7 + y * 13) % 4 * 6);
        return {grey, grey, grey, 255};
    }));
}

// Kerb stones, red and white, one bit of alpha.
TxdTexture Kerb() {
    return PaintedTexture("kerb", 16, 16, 16, Paint(16, 16, [](int x, int) -> Rgba {
        return x / 4 % 2 ? Rgba{255, 255, 255, 255} : Rgba{200, 24, 24, 255};
    }));
}

// A round sign of `face` with a white bar across, or an arrow up.
TxdTexture Sign(Rgba face, bool bar) {
    return PaintedTexture("sign", 16, 16, 8, Paint(16, 16, [&](int x, int y) -> Rgba {
        const double r = FromMiddle(x, y, 16);
        if (r > 7.5) return {0, 0, 0, 0};
        if (r > 6.5) return {255, 255, 255, 255};
        const bool stem = (x == 7 || x == 8) && y >= 4 && y <= 11;
        const bool head = y >= 4 && y <= 7 && std::abs(2 * x - 15) <= 2 * (y - 4) + 1;
        const bool mark = bar ? (y == 7 || y == 8) && x >= 4 && x <= 11 : stem || head;
        return mark ? Rgba{255, 255, 255, 255} : face;
    }));
}

// A soft puff of `colour` that fades out towards its edge.
TxdTexture Puff(const char* name, Rgba colour) {
    return PaintedTexture(name, 8, 8, 32, Paint(8, 8, [&](int x, int y) -> Rgba {
        const double fade = std::max(0.0, 1.0 - FromMiddle(x, y, 8) / 4.2);
        return {colour[0], colour[1], colour[2], static_cast<uint8_t>(std::lround(255 * fade))};
    }));
}

// A radar disc: rings and a cross over `ground`.
TxdTexture Radar(Rgba ground, Rgba lines) {
    return PaintedTexture("radar", 32, 32, 8, Paint(32, 32, [&](int x, int y) -> Rgba {
        const double r = FromMiddle(x, y, 32);
        if (r > 15.5) return {0, 0, 0, 0};
        const bool ring = std::fabs(r - 15) < 0.6 || std::fabs(r - 10) < 0.5 || std::fabs(r - 5) < 0.5;
        return ring || x == 15 || y == 15 ? lines : ground;
    }));
}

// A red cross over nothing.
TxdTexture Crosshair() {
    return PaintedTexture("crosshair", 16, 16, 32, Paint(16, 16, [](int x, int y) -> Rgba {
        const bool arm = (x == 7 || x == 8) != (y == 7 || y == 8) && (x < 6 || x > 9 || y < 6 || y > 9);
        return arm ? Rgba{255, 40, 40, 255} : Rgba{0, 0, 0, 0};
    }));
}

void MakeExample(const std::filesystem::path& out) {
    std::filesystem::create_directories(out / "game/models");
    std::filesystem::create_directories(out / "game/txd");

    TxdWriter generic;
    generic.Add(Road({230, 190, 40, 255}));
    generic.Add(Kerb());
    generic.Add(Sign({30, 80, 200, 255}, false));
    TxdWriter particle;
    particle.Add(Puff("smoke", {90, 90, 90, 255}));
    particle.Add(PaintedTexture("spark", 8, 8, 16, Paint(8, 8, [](int x, int y) -> Rgba {
        return std::abs(x - y) < 2 || std::abs(x + y - 7) < 2 ? Rgba{255, 200, 64, 255} : Rgba{0, 0, 0, 0};
    })));
    ImgWriter img;
    img.Add("generic.txd", generic.Build());
    img.Add("bus.dff", PatternBytes(3000, 6));
    img.Add("particle.txd", particle.Build());
    img.WriteTo((out / "game/models/gta3.dir").string());

    TxdWriter hud;
    hud.Add(Radar({24, 90, 40, 255}, {120, 220, 120, 255}));
    hud.Add(Crosshair());
    WriteFileBytes(out / "game/txd/hud.txd", hud.Build());

    // The replacements: new pixels under the same names and sizes, coded by
    // the four built-in methods.
    ArchiveWriter mod;
    mod.methodId = "LH5";
    mod.Add("road.tex", Road({245, 245, 245, 255}).BuildReplacement(), 4);
    mod.Add("sign.tex", Sign({210, 30, 30, 255}, true).BuildReplacement(), 2);
    mod.Add("smoke.tex", Puff("smoke", {255, 120, 20, 255}).BuildReplacement(), 1);
    mod.Add("radar.tex", Radar({20, 40, 110, 255}, {240, 240, 120, 255}).BuildReplacement(), 0);
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "road.tex", 32);
    manifest.Add("models\\gta3.dir", "generic.txd", "sign", "sign.tex", 8);
    manifest.Add("models\\gta3.dir", "particle.txd", "smoke", "smoke.tex", 32);
    manifest.Add("hud.txd", "hud.txd", "radar", "radar.tex", 8);
    manifest.Add("hud.txd", "hud.txd", "compass", "compass.tex", 32);
    manifest.AddTo(mod, 4);
    mod.WriteTo((out / "example.GTA3_Mod").string());
}

// Three mods for the example game, each writing the road and some more.
void MakeSeveral(const std::filesystem::path& out) {
    struct TRecord {
        TxdTexture texture;
        const char* file;
        const char* txd;
        int32_t bits;
    };
    const auto write = [&](const char* name, const std::vector<TRecord>& records) {
        ArchiveWriter mod;
        ManifestWriter manifest;
        for (const TRecord& record : records) {
            mod.Add(record.texture.name + ".tex", record.texture.BuildReplacement(), 4);
            manifest.Add(record.file, record.txd, record.texture.name, record.texture.name + ".tex", record.bits);
        }
        manifest.AddTo(mod, 4);
        mod.WriteTo((out / name).string());
    };
    const Rgba white{245, 245, 245, 255}, red{210, 30, 30, 255};
    write("Roads.GTA3_Mod", {{Road(white), "models\\gta3.dir", "generic.txd", 32},
                             {PaintedTexture("kerb", 16, 16, 16, Paint(16, 16, [](int x, int) -> Rgba {
                                  return x / 4 % 2 ? Rgba{250, 220, 0, 255} : Rgba{20, 20, 20, 255};
                              })),
                              "models\\gta3.dir", "generic.txd", 16}});
    write("Signs.GTA3_Mod", {{Road(red), "models\\gta3.dir", "generic.txd", 32},
                             {Sign(red, true), "models\\gta3.dir", "generic.txd", 8},
                             {Radar({20, 40, 110, 255}, {240, 240, 120, 255}), "hud.txd", "hud.txd", 8}});
    write("Night.GTA3_Mod", {{Road({40, 40, 160, 255}), "models\\gta3.dir", "generic.txd", 32},
                             {Puff("smoke", {40, 40, 60, 255}), "models\\gta3.dir", "particle.txd", 32}});
}

}  // namespace
}  // namespace gta3::test

int main(int argc, char** argv) {
    const std::string usage =
        "usage: make_example OUTDIR [--several]\n"
        "Writes an example game folder OUTDIR/game and a mod for it, OUTDIR/example.GTA3_Mod; with --several,\n"
        "also Roads.GTA3_Mod, Signs.GTA3_Mod and Night.GTA3_Mod, which write over some of the same textures.\n";
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    const bool several = argc == 3 && std::string(argv[2]) == "--several";
    // An OUTDIR that starts with "-" is taken for a mistyped option, not made.
    if ((argc != 2 && !several) || argv[1][0] == '-') {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    try {
        gta3::test::MakeExample(argv[1]);
        if (several) gta3::test::MakeSeveral(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_example: %s\n", error.what());
        return 1;
    }
    const std::string out = argv[1];
    std::string made = out + "/game (models/gta3.dir, models/gta3.img, txd/hud.txd) and " + out + "/example.GTA3_Mod";
    if (several)
        made = out + "/game (models/gta3.dir, models/gta3.img, txd/hud.txd), " + out + "/example.GTA3_Mod, " + out +
               "/Roads.GTA3_Mod, " + out + "/Signs.GTA3_Mod and " + out + "/Night.GTA3_Mod";
    std::printf("%s\n", made.c_str());
    return 0;
}
