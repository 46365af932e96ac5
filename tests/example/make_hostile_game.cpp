// make_hostile_game OUTDIR: game folders of about 100 KB whose directories
// make the indexes list far more than the bytes hold, and a small mod that
// asks the sheet for one large picture many times, made with the test
// fixture writers.
//
//   OUTDIR/repeat/models/gta3.dir, .img    1,600 entries, all onto the one TXD
//                                          of 370 textures (1x1, 32-bit)
//   OUTDIR/overlap/models/gta3.dir, .img   24 TXDs of 8 textures, one sector
//                                          each, and 1,600 entries whose
//                                          ranges run from one of them to the
//                                          archive's end, overlapping
//   OUTDIR/big.GTA3_Mod                    20 records that all name one entry
//                                          expanding to a 4096x4096 32-bit
//                                          texture (64 MB), for models\gta3.dir
//                                          a0.txd t0
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3::test {
namespace {

constexpr size_t kEntries = 1600;

// `prefix`, `number` in decimal, `suffix` (built up in place: GCC 12 warns
// falsely about a literal + std::to_string).
std::string Numbered(const char* prefix, size_t number, const char* suffix = "") {
    std::string text = prefix;
    text += std::to_string(number);
    return text += suffix;
}

TxdWriter TinyTextures(size_t count, const char* prefix) {
    TxdWriter txd;
    for (size_t k = 0; k < count; ++k) txd.Add(Texture32(Numbered(prefix, k), 1, 1, 3));
    return txd;
}

// `archive`'s directory rewritten: entry i points at sector `first`(i) and
// runs `length`(i) sectors.
template <typename TFirst, typename TLength>
void WriteDirectory(const std::filesystem::path& folder, const ImgWriter& archive, TFirst first, TLength length) {
    ImgWriter directory;
    for (size_t i = 0; i < kEntries; ++i) {
        ImgEntry& entry = directory.Add(Numbered("a", i, ".txd"), {});
        entry.offsetSectors = first(i);
        entry.lengthSectors = length(i);
    }
    std::filesystem::create_directories(folder / "models");
    WriteFileBytes(folder / "models/gta3.dir", directory.BuildDirectory());
    WriteFileBytes(folder / "models/gta3.img", archive.BuildArchive());
}

void MakeHostile(const std::filesystem::path& out) {
    ImgWriter one;
    one.Add("a0.txd", TinyTextures(370, "t").Build());
    WriteDirectory(
        out / "repeat", one, [&](size_t) { return one.OffsetSectors(0); },
        [&](size_t) { return one.LengthSectors(0); });

    ImgWriter many;
    for (size_t t = 0; t < 24; ++t) many.Add(Numbered("b", t, ".txd"), TinyTextures(8, "t").Build());
    WriteDirectory(
        out / "overlap", many, [&](size_t i) { return many.OffsetSectors(i % 24); },
        [&](size_t i) { return 24 - many.OffsetSectors(i % 24); });

    TxdTexture big = Texture32("t0", 4096, 4096, 5);
    big.mipLevels[0].assign(big.mipLevels[0].size(), 0);
    ArchiveWriter mod;
    mod.methodId = "LH5";
    mod.Add("big.tex", big.BuildReplacement(), 4);
    ManifestWriter manifest;
    for (int i = 0; i < 20; ++i) manifest.Add("models\\gta3.dir", "a0.txd", "t0", "big.tex", 32);
    manifest.AddTo(mod, 4);
    mod.WriteTo((out / "big.GTA3_Mod").string());
}

}  // namespace
}  // namespace gta3::test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile_game OUTDIR\n");
        return 2;
    }
    try {
        gta3::test::MakeHostile(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_hostile_game: %s\n", error.what());
        return 1;
    }
    return 0;
}
