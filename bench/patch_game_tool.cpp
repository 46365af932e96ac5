// Helper of bench/patch_run.sh: writes a game folder at the scale of GTA3's
// and a texture mod for it.
//
//   patch_game_tool OUTDIR
//
//   OUTDIR/game/models/gta3.dir   IMG directory, 5,000 entries
//   OUTDIR/game/models/gta3.img   1,500 TXDs (about 15,000 textures: 8-bit
//                                 paletted, 16-bit and 32-bit, 16 to 256
//                                 pixels a side) among .dff and .col entries
//   OUTDIR/game/models/*.txd      lone TXD files, named in the manifest by
//   OUTDIR/game/txd/*.txd         their file name alone (the run finds them)
//   OUTDIR/mod.GTA3_Mod           the mod: one LH5-coded entry per
//                                 replacement, then the manifest "filelist"
//                                 (1,500 records, in shuffled order, LH5)
//   OUTDIR/floor.tsv              one line per replacement that the run
//                                 injects: game file (relative to game/,
//                                 with "/"), byte offset, mod entry name
//
// Replacements carry the texture's name, kind and size with new pixels, so
// they pass the run's checks. A handful of records miss on purpose (a texture
// or TXD the game lacks, a replacement of other dimensions, an entry the mod
// does not hold); floor.tsv leaves them out.
//
// Pixels are smooth gradients with a little noise, so that the LH5 streams
// compress about as texture data does. Everything follows from fixed seeds.
// The IMG archive and the mod are written entry by entry: what is held in
// memory is the plan (names, kinds, sizes, seeds), one TXD and one
// replacement at a time.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "ModArchive.h"
#include "TxdWriter.h"

namespace gta3::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 0x6D0D5EED;
constexpr size_t kImgEntries = 5000;
constexpr size_t kImgTxds = 1500;
constexpr size_t kManifestRecords = 1500;
constexpr uint8_t kLh5 = 4;
constexpr const char* kImgName = "models\\gta3.dir";
constexpr const char* kImgFile = "models/gta3.img";

enum class Kind { Paletted8, Plain16, Plain32 };

struct TextureSpec {
    std::string name;
    Kind kind = Kind::Plain32;
    uint16_t width = 0, height = 0;
    uint32_t seed = 0;
};

struct TxdSpec {
    std::string name;                   // IMG entry name, or the lone file's name
    std::string file;                   // lone TXD: path relative to game/; IMG: empty
    std::vector<TextureSpec> textures;
    std::vector<size_t> offsets;        // each texture's byte offset in the game file, once written
};

struct OtherEntry {
    std::string name;
    size_t size = 0;
    uint32_t seed = 0;
};

// One IMG entry in directory order: a TXD (index into `txds`) or another file.
struct ImgSlot {
    bool isTxd = false;
    size_t index = 0;
};

struct Plan {
    std::vector<TxdSpec> txds;      // the IMG's TXDs, then the lone files
    size_t imgTxdCount = 0;
    std::vector<OtherEntry> others;
    std::vector<ImgSlot> img;
};

// One manifest record and what its replacement is made from.
struct Replacement {
    ManifestRecord record;
    size_t txd = 0, texture = 0;    // the texture it replaces
    bool inMod = true;              // false: the mod holds no entry of that name
    bool injected = true;           // false: the run skips it (left out of floor.tsv)
    int sizeChange = 0;             // nonzero: replacement of other dimensions
    uint32_t seed = 0;
};

const char* const kPlaces[] = {"indust", "comm", "suburb", "dock", "bridge", "police", "airport", "subway",
                               "chinatown", "stadium", "hospital", "ferry", "dam", "lighthouse", "church"};
const char* const kModels[] = {"bldg", "lod", "road", "wall", "fence", "lamp", "tree", "car", "ped", "sign"};
const char* const kSurfaces[] = {"brick", "concrete", "metal", "glass", "roof", "wood", "grass", "asphalt",
                                 "rust", "tile", "plaster", "window", "door", "graffiti", "kerb", "sand"};

uint16_t Side(std::mt19937& rng) {
    // 16..256, most around 64, as the game's textures are.
    static constexpr uint16_t kSides[] = {16, 16, 32, 32, 32, 64, 64, 64, 64, 128, 128, 256};
    return kSides[rng() % std::size(kSides)];
}

TextureSpec MakeTextureSpec(std::mt19937& rng, size_t number) {
    TextureSpec t;
    t.name = std::string(kSurfaces[rng() % std::size(kSurfaces)]) + std::to_string(number);
    const uint32_t k = rng() % 20;
    t.kind = k < 9 ? Kind::Paletted8 : k < 15 ? Kind::Plain16 : Kind::Plain32;
    t.width = Side(rng);
    t.height = rng() % 3 == 0 ? static_cast<uint16_t>(std::clamp(t.width / 2, 16, 256)) : t.width;
    t.seed = static_cast<uint32_t>(rng());
    return t;
}

TxdSpec MakeTxdSpec(std::mt19937& rng, std::string name, std::string file, size_t textureCount) {
    TxdSpec txd;
    txd.name = std::move(name);
    txd.file = std::move(file);
    for (size_t i = 0; i < textureCount; ++i) txd.textures.push_back(MakeTextureSpec(rng, i));
    return txd;
}

Plan MakePlan(std::mt19937& rng) {
    Plan plan;
    for (size_t i = 0; i < kImgTxds; ++i) {
        const std::string base = std::string(kPlaces[rng() % std::size(kPlaces)]) + "_" +
                                 kModels[rng() % std::size(kModels)] + std::to_string(i);
        plan.txds.push_back(MakeTxdSpec(rng, base + ".txd", "", 1 + rng() % 19));  // 10 on average
    }
    plan.imgTxdCount = plan.txds.size();
    static const char* const kLoneModels[] = {"generic", "particle", "hud", "fonts", "frontend", "misc", "menu"};
    for (const char* name : kLoneModels)
        plan.txds.push_back(MakeTxdSpec(rng, std::string(name) + ".txd", std::string("models/") + name + ".txd",
                                        8 + rng() % 25));
    for (int i = 0; i < 10; ++i) {
        const std::string name = "loadsc" + std::to_string(i) + ".txd";
        plan.txds.push_back(MakeTxdSpec(rng, name, "txd/" + name, 1 + rng() % 3));
    }

    for (size_t i = 0; i < kImgEntries - kImgTxds; ++i) {
        OtherEntry e;
        const bool collision = rng() % 8 == 0;
        e.name = std::string(kPlaces[rng() % std::size(kPlaces)]) + "_" + kModels[rng() % std::size(kModels)] +
                 std::to_string(i) + (collision ? ".col" : ".dff");
        e.size = 1000 + rng() % (collision ? 20000 : 40000);
        e.seed = static_cast<uint32_t>(rng());
        plan.others.push_back(e);
    }
    for (size_t i = 0; i < kImgTxds; ++i) plan.img.push_back({true, i});
    for (size_t i = 0; i < plan.others.size(); ++i) plan.img.push_back({false, i});
    std::shuffle(plan.img.begin(), plan.img.end(), rng);
    return plan;
}

// Pixel bytes of a texture: a gradient per channel, a few noise bits.
Bytes Pixels(const TextureSpec& t, uint32_t seed) {
    const size_t bytesPerPixel = t.kind == Kind::Paletted8 ? 1 : t.kind == Kind::Plain16 ? 2 : 4;
    Bytes out(size_t{t.width} * t.height * bytesPerPixel);
    std::mt19937 rng(seed);
    int base[4], dx[4], dy[4];
    for (int c = 0; c < 4; ++c) {
        base[c] = static_cast<int>(rng() % 256);
        dx[c] = static_cast<int>(rng() % 9) - 4;
        dy[c] = static_cast<int>(rng() % 9) - 4;
    }
    uint32_t noise = seed | 1;
    uint8_t* p = out.data();
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            uint8_t ch[4];
            for (int c = 0; c < 4; ++c)
                ch[c] = static_cast<uint8_t>(base[c] + (x * dx[c] + y * dy[c]) / 4 + ((noise >> (8 * c)) & 3));
            switch (t.kind) {
                case Kind::Paletted8: *p++ = static_cast<uint8_t>((ch[0] & 0xF8) | ((noise >> 29) & 1)); break;
                case Kind::Plain16: {
                    const auto v = static_cast<uint16_t>(0x8000 | ((ch[0] >> 3) << 10) | ((ch[1] >> 3) << 5) | (ch[2] >> 3));
                    WriteLE16(p, v);
                    p += 2;
                    break;
                }
                case Kind::Plain32:
                    std::copy_n(ch, 3, p);
                    p[3] = 0xFF;
                    p += 4;
                    break;
            }
        }
    }
    return out;
}

TxdTexture BuildTexture(const TextureSpec& spec, uint32_t seed) {
    TxdTexture t = spec.kind == Kind::Paletted8 ? PalettedTexture(spec.name, spec.width, spec.height, seed)
                 : spec.kind == Kind::Plain16   ? Texture16(spec.name, spec.width, spec.height, seed)
                                                : Texture32(spec.name, spec.width, spec.height, seed);
    t.mipLevels[0] = Pixels(spec, seed);
    if (spec.kind == Kind::Paletted8)
        for (size_t i = 0; i < 1024; ++i) t.palette[i] = static_cast<uint8_t>(i % 4 == 3 ? 0xFF : i / 4);
    return t;
}

// Builds the TXD and notes each texture's offset, counted from `start`.
Bytes BuildTxd(TxdSpec& txd, size_t start) {
    TxdWriter writer;
    txd.offsets.clear();
    size_t offset = start + 28;  // dictionary header, struct header and count
    for (const TextureSpec& spec : txd.textures) {
        TxdTexture& t = writer.Add(BuildTexture(spec, spec.seed));
        txd.offsets.push_back(offset);
        offset += t.Build().size();
    }
    return writer.Build();
}

void WriteAll(std::ofstream& out, const Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void CheckWritten(const std::ofstream& out, const fs::path& path) {
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct ImgTotals {
    size_t bytes = 0, textures = 0;
};

// The IMG archive entry by entry, sector-aligned, then its directory.
ImgTotals WriteImg(Plan& plan, const fs::path& models) {
    const fs::path imgPath = models / "gta3.img";
    std::ofstream img(imgPath, std::ios::binary | std::ios::trunc);
    Bytes directory;
    size_t sector = 0;
    ImgTotals totals;
    for (const ImgSlot& slot : plan.img) {
        Bytes data;
        std::string name;
        if (slot.isTxd) {
            TxdSpec& txd = plan.txds[slot.index];
            data = BuildTxd(txd, sector * kSector);
            name = txd.name;
            totals.textures += txd.textures.size();
        } else {
            const OtherEntry& e = plan.others[slot.index];
            data = PatternBytes(e.size, e.seed);
            name = e.name;
        }
        const size_t sectors = (data.size() + kSector - 1) / kSector;
        data.resize(sectors * kSector, 0);
        WriteAll(img, data);

        uint8_t record[32] = {};
        WriteLE32(record, static_cast<uint32_t>(sector));
        WriteLE32(record + 4, static_cast<uint32_t>(sectors));
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 24), record + 8);
        directory.insert(directory.end(), record, record + 32);
        sector += sectors;
    }
    CheckWritten(img, imgPath);
    const fs::path dirPath = models / "gta3.dir";
    std::ofstream dir(dirPath, std::ios::binary | std::ios::trunc);
    WriteAll(dir, directory);
    CheckWritten(dir, dirPath);
    totals.bytes = sector * kSector;
    return totals;
}

void WriteLoneTxds(Plan& plan, const fs::path& game) {
    for (size_t i = plan.imgTxdCount; i < plan.txds.size(); ++i) {
        TxdSpec& txd = plan.txds[i];
        const fs::path path = game / txd.file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        WriteAll(out, BuildTxd(txd, 0));
        CheckWritten(out, path);
    }
}

// Picks the textures to replace (each once), adds the misses and shuffles.
std::vector<Replacement> MakeReplacements(const Plan& plan, std::mt19937& rng) {
    std::vector<std::pair<size_t, size_t>> img, lone;
    for (size_t t = 0; t < plan.txds.size(); ++t)
        for (size_t k = 0; k < plan.txds[t].textures.size(); ++k)
            (t < plan.imgTxdCount ? img : lone).emplace_back(t, k);
    std::shuffle(img.begin(), img.end(), rng);
    std::shuffle(lone.begin(), lone.end(), rng);

    constexpr size_t kLoneRecords = 64;
    constexpr size_t kMisses = 5;
    std::vector<std::pair<size_t, size_t>> picked(lone.begin(), lone.begin() + kLoneRecords);
    picked.insert(picked.end(), img.begin(), img.begin() + (kManifestRecords - kLoneRecords - kMisses));
    // The misses use further textures of either kind of file.
    const std::pair<size_t, size_t> spareImg[] = {img[kManifestRecords], img[kManifestRecords + 1],
                                                  img[kManifestRecords + 2]};
    const std::pair<size_t, size_t> spareLone[] = {lone[kLoneRecords], lone[kLoneRecords + 1]};

    std::vector<Replacement> out;
    auto add = [&](std::pair<size_t, size_t> at) -> Replacement& {
        const TxdSpec& txd = plan.txds[at.first];
        const TextureSpec& tex = txd.textures[at.second];
        Replacement r;
        r.txd = at.first;
        r.texture = at.second;
        r.seed = static_cast<uint32_t>(rng());
        const bool lone = !txd.file.empty();
        // Some records spell the texture in capitals, as mod makers do.
        std::string imageName = tex.name;
        if (rng() % 16 == 0)
            for (char& c : imageName) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        r.record.imgName = lone ? txd.name : kImgName;
        r.record.txdName = txd.name;
        r.record.imageName = imageName;
        r.record.arcName = "rep" + std::to_string(out.size()) + "_" + tex.name + ".raw";
        r.record.bits = tex.kind == Kind::Paletted8 ? 8 : tex.kind == Kind::Plain16 ? 16 : 32;
        out.push_back(r);
        return out.back();
    };
    for (const auto& at : picked) add(at);
    // A texture the TXD does not hold; a TXD the IMG does not hold.
    add(spareImg[0]).record.imageName += "_old";
    add(spareImg[1]).record.txdName = "nosuch.txd";
    // Replacements of other dimensions: the sizes check fails after expanding.
    add(spareImg[2]).sizeChange = 1;
    add(spareLone[0]).sizeChange = -1;
    // An entry the mod does not hold: the replacement comes back empty.
    add(spareLone[1]).inMod = false;
    for (size_t i = out.size() - kMisses; i < out.size(); ++i) out[i].injected = false;
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

Bytes ReplacementBytes(const Plan& plan, const Replacement& r) {
    TextureSpec spec = plan.txds[r.txd].textures[r.texture];
    if (r.sizeChange > 0) spec.width = static_cast<uint16_t>(spec.width * 2);
    if (r.sizeChange < 0) spec.height = static_cast<uint16_t>(std::max(8, spec.height / 2));
    return BuildTexture(spec, r.seed).BuildReplacement();
}

// One archive entry, as ArchiveWriter lays it out after the archive header.
Bytes EntryBytes(const std::string& name, const Bytes& plain) {
    ArchiveWriter one;
    one.Add(name, plain, kLh5);
    Bytes bytes = one.Build();
    bytes.erase(bytes.begin(), bytes.begin() + TModArchive::kArchiveHeaderSize);
    return bytes;
}

struct ModTotals {
    size_t plain = 0, stored = 0;
};

ModTotals WriteMod(const Plan& plan, const std::vector<Replacement>& replacements, const fs::path& path) {
    std::ofstream mod(path, std::ios::binary | std::ios::trunc);
    ArchiveWriter header;
    header.methodId = "LH5";
    WriteAll(mod, header.Build());  // total size filled in at the end
    ModTotals totals;
    uint32_t total = 0;
    ManifestWriter manifest;
    auto addEntry = [&](const std::string& name, const Bytes& plain) {
        const Bytes entry = EntryBytes(name, plain);
        WriteAll(mod, entry);
        total += static_cast<uint32_t>(plain.size());
        totals.plain += plain.size();
        totals.stored += entry.size();
    };
    for (const Replacement& r : replacements) {
        manifest.records.push_back(r.record);
        if (r.inMod) addEntry(r.record.arcName, ReplacementBytes(plan, r));
    }
    addEntry("filelist", manifest.Build());

    header.totalExpandedSize = static_cast<int32_t>(total);
    mod.seekp(0);
    WriteAll(mod, header.Build());
    CheckWritten(mod, path);
    return totals;
}

void WriteFloorList(const Plan& plan, const std::vector<Replacement>& replacements, const fs::path& path) {
    std::ofstream out(path, std::ios::trunc);
    for (const Replacement& r : replacements) {
        if (!r.injected) continue;
        const TxdSpec& txd = plan.txds[r.txd];
        out << (txd.file.empty() ? kImgFile : txd.file) << '\t' << txd.offsets[r.texture] << '\t'
            << r.record.arcName << '\n';
    }
    CheckWritten(out, path);
}

void Generate(const fs::path& outDir) {
    fs::create_directories(outDir / "game/models");
    fs::create_directories(outDir / "game/txd");
    std::mt19937 rng(kSeed);
    Plan plan = MakePlan(rng);
    const ImgTotals img = WriteImg(plan, outDir / "game/models");
    WriteLoneTxds(plan, outDir / "game");
    const std::vector<Replacement> replacements = MakeReplacements(plan, rng);
    const ModTotals mod = WriteMod(plan, replacements, outDir / "mod.GTA3_Mod");
    WriteFloorList(plan, replacements, outDir / "floor.tsv");

    size_t injected = 0;
    for (const Replacement& r : replacements) injected += r.injected;
    std::printf("game: gta3.img %.1f MB, %zu entries, %zu TXDs, %zu textures; %zu lone TXD files\n",
                static_cast<double>(img.bytes) / 1e6, plan.img.size(), plan.imgTxdCount, img.textures,
                plan.txds.size() - plan.imgTxdCount);
    std::printf("mod: %zu records (%zu to inject), %.1f MB expanded, %.1f MB stored (LH5)\n", replacements.size(),
                injected, static_cast<double>(mod.plain) / 1e6, static_cast<double>(mod.stored) / 1e6);
}

}  // namespace
}  // namespace gta3::test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: patch_game_tool OUTDIR\n");
        return 2;
    }
    try {
        gta3::test::Generate(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "patch_game_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
