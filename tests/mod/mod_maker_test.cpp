// Making a mod from two game folders, then applying it to a copy of the
// original with the patcher: what travels arrives byte for byte, what cannot
// travel is reported.
#include "ModMaker.h"

#include <gtest/gtest.h>

#include <map>

#include "ImgWriter.h"
#include "PatchTestUtil.h"
#include "Apply.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TxdTexture;
using test::TxdWriter;

using FileMap = std::map<std::string, Bytes>;

// Every file under `root` but the undo journals, by its path relative to it
// in lower case.
FileMap ReadTree(const fs::path& root) {
    FileMap files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().string().find("gta3patch-undo") != std::string::npos) continue;
        std::string name = fs::relative(entry.path(), root).string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        files[name] = test::ReadFileBytes(entry.path());
    }
    return files;
}

// The textures of one game folder; each test edits a copy before writing it.
struct GameFolder {
    std::vector<TxdTexture> generic{test::Texture32("road", 16, 16, 1), test::Texture16("kerb", 8, 8, 2),
                                    test::PalettedTexture("sign", 16, 16, 3)};
    std::vector<TxdTexture> hud{test::Texture16("radar", 8, 8, 4)};
    Bytes model = test::PatternBytes(3000, 5);
    std::vector<std::pair<std::string, Bytes>> extraFiles;

    // Folder names as given: the edited side may spell them in other letter cases.
    void WriteTo(const fs::path& root, const std::string& models = "models", const std::string& txd = "txd") const {
        TxdWriter genericTxd;
        for (const TxdTexture& t : generic) genericTxd.Add(t);
        TxdWriter hudTxd;
        for (const TxdTexture& t : hud) hudTxd.Add(t);
        test::ImgWriter img;
        img.Add("generic.txd", genericTxd.Build());
        img.Add("bus.dff", model);
        fs::create_directories(root / models);
        img.WriteTo((root / models / "gta3.dir").string());
        fs::create_directories(root / txd);
        test::WriteFileBytes(root / txd / "hud.txd", hudTxd.Build());
        for (const auto& [name, bytes] : extraFiles) test::WriteFileBytes(root / name, bytes);
    }
};

class ModMakerTest : public ::testing::Test {
protected:
    fs::path Original() const { return dir.Path() / "original"; }
    fs::path Edited() const { return dir.Path() / "edited"; }
    fs::path Applied() const { return dir.Path() / "applied"; }
    fs::path ModFile() const { return dir.Path() / "made.GTA3_Mod"; }

    TMakeResult Make(const GameFolder& original, const GameFolder& edited, uint8_t method = 4) {
        original.WriteTo(Original());
        edited.WriteTo(Edited(), "Models", "TXD");
        fs::copy(Original(), Applied(), fs::copy_options::recursive);
        TMakeOptions options;
        options.MethodNumber = method;
        return MakeMod(Original(), Edited(), ModFile(), options);
    }

    // Applies the made mod to the copy of the original; gives the log.
    std::vector<std::string> Apply() {
        test::RecordingLog log;
        TApplyRequest request;
        request.ModPath = ModFile().string();
        request.BaseFolder = Applied().string();
        EXPECT_NO_THROW(gta3::Apply(request, log));
        return log.lines;
    }

    static std::vector<std::string> Reports(const TMakeResult& result) {
        std::vector<std::string> lines;
        for (const TUntravelled& item : result.Untravelled) lines.push_back(item.GameFile + ": " + item.What);
        return lines;
    }

    test::TempDir dir;
};

TEST_F(ModMakerTest, TextureEditsTravelByteForByteAndTwiceIsHarmless) {
    for (const uint8_t method : {uint8_t{4}, uint8_t{2}, uint8_t{1}, uint8_t{0}}) {
        fs::remove_all(Original());
        fs::remove_all(Edited());
        fs::remove_all(Applied());
        GameFolder original;
        GameFolder edited;
        edited.generic[0] = test::Texture32("road", 16, 16, 11);    // new pixels
        edited.generic[2].palette = test::PatternBytes(1024, 12);   // new palette
        edited.hud[0] = test::Texture16("RADAR", 8, 8, 13);         // new pixels, name in capitals
        const TMakeResult result = Make(original, edited, method);
        EXPECT_EQ(Reports(result), std::vector<std::string>{}) << int(method);
        EXPECT_EQ(result.Records, 3);
        EXPECT_EQ(result.GameFilesCompared, 2);

        const std::vector<std::string> log = Apply();
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) { return line.ends_with(" - OK!"); }),
                  3);
        EXPECT_EQ(ReadTree(Applied()), ReadTree(Edited())) << int(method);
        Apply();
        EXPECT_EQ(ReadTree(Applied()), ReadTree(Edited())) << "applied twice";
    }
}

TEST_F(ModMakerTest, WhatCannotTravelIsReportedAndTheRestStillArrives) {
    GameFolder original;
    TxdTexture fourBit = test::PalettedTexture("mask", 8, 8, 20);
    fourBit.depth = 4;
    fourBit.rasterFormat = test::kFormatPal4 | test::kFormat8888;
    fourBit.palette = test::PatternBytes(64, 21);
    fourBit.mipLevels = {test::PatternBytes(32, 22)};
    // Each last in its TXD: the index reads on from inside such a texture.
    TxdTexture mipmapped = test::Texture32("lamp", 8, 8, 23);
    mipmapped.mipLevels.push_back(test::PatternBytes(64, 24));  // a second level after the first
    original.generic.push_back(mipmapped);
    original.hud = {test::Texture16("radar", 8, 8, 4), fourBit};
    original.extraFiles = {{"gta3.exe", test::PatternBytes(500, 25)}};

    GameFolder edited = original;
    edited.generic[0] = test::Texture32("road", 16, 16, 11);     // travels
    edited.generic[1] = test::Texture16("kerb", 16, 8, 2);       // size changed
    edited.generic[3].mipLevels[1] = test::PatternBytes(64, 27);  // second level only
    edited.generic.insert(edited.generic.begin() + 3, test::Texture32("new", 4, 4, 26));  // added
    edited.hud[1].mipLevels = {test::PatternBytes(32, 28)};       // 4-bit paletted
    edited.model = test::PatternBytes(3000, 29);                 // not a texture
    edited.extraFiles = {{"gta3.exe", test::PatternBytes(500, 30)}, {"readme.txt", {'h', 'i'}}};

    const TMakeResult result = Make(original, edited);
    const std::vector<std::string> expected = {
        "gta3.exe: changed; only textures in IMG archives and TXD files travel",
        "models\\gta3.dir: generic.txd/kerb: size changed from 244 to 372 bytes",
        "models\\gta3.dir: generic.txd/lamp: mip levels after the first changed; the mod carries the first level only",
        "models\\gta3.dir: generic.txd/new: texture added",
        "models\\gta3.dir: generic.txd: changed outside its textures; only textures travel",
        "models\\gta3.dir: bus.dff: changed outside its textures; only textures travel",
        "readme.txt: file added",
        "txd\\hud.txd: hud.txd/mask: changed, but a record cannot carry a texture of 4-bit paletted",
    };
    EXPECT_EQ(Reports(result), expected);
    EXPECT_EQ(result.Records, 1);

    Apply();
    // The road texture arrived: its bytes in the applied archive are the edited ones.
    const Bytes applied = test::ReadFileBytes(Applied() / "models" / "gta3.img");
    const Bytes road = edited.generic[0].BuildReplacement();
    EXPECT_NE(std::search(applied.begin(), applied.end(), road.begin(), road.end()), applied.end());
}

TEST_F(ModMakerTest, NoTravellingTextureWritesNoModAndLeavesTheOutputAlone) {
    struct Case {
        const char* label;
        bool modelChanged;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"identical folders", false, {}},
        {"only a change that cannot travel", true,
         {"models\\gta3.dir: bus.dff: changed outside its textures; only textures travel"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(Original());
        fs::remove_all(Edited());
        fs::remove_all(Applied());
        const Bytes kept = {'k', 'e', 'e', 'p'};
        test::WriteFileBytes(ModFile(), kept);
        GameFolder original;
        GameFolder edited;
        if (c.modelChanged) edited.model = test::PatternBytes(3000, 29);
        const TMakeResult result = Make(original, edited);
        EXPECT_EQ(Reports(result), c.reports) << c.label;
        EXPECT_EQ(result.Records, 0) << c.label;
        EXPECT_FALSE(result.Written) << c.label;
        EXPECT_EQ(test::ReadFileBytes(ModFile()), kept) << c.label;
    }
}

#if !defined(_WIN32)
// A game file that is a link leading out of its folder is refused: nothing
// outside a game folder goes into a mod. One that stays inside is read.
TEST_F(ModMakerTest, AGameFileLinkedFromOutsideIsRefused) {
    GameFolder original;
    original.WriteTo(Original());
    GameFolder edited;
    edited.hud[0] = test::Texture16("radar", 8, 8, 40);
    edited.WriteTo(Edited());
    fs::create_directories(dir.Path() / "elsewhere");
    fs::rename(Edited() / "txd/hud.txd", dir.Path() / "elsewhere/hud.txd");
    fs::create_symlink(dir.Path() / "elsewhere/hud.txd", Edited() / "txd/hud.txd");
    try {
        MakeMod(Original(), Edited(), ModFile(), {});
        ADD_FAILURE() << "a mod was made";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Kind(), TOpenFailure::Outside) << error.what();
    }
    EXPECT_FALSE(fs::exists(ModFile()));

    fs::rename(dir.Path() / "elsewhere/hud.txd", Edited() / "hud.txd");
    fs::remove(Edited() / "txd/hud.txd");
    fs::create_symlink("../hud.txd", Edited() / "txd/hud.txd");
    fs::copy_file(Original() / "txd/hud.txd", Original() / "hud.txd");
    EXPECT_TRUE(MakeMod(Original(), Edited(), ModFile(), {}).Written);
}
#endif

TEST_F(ModMakerTest, AHeaderThatNoLongerFitsWhatFollowsItIsNotCarried) {
    // The header holds the texture's chunk length: written over the original,
    // an edited header whose extension grew would not fit what follows it.
    GameFolder original;
    GameFolder edited;
    edited.hud[0] = test::Texture16("radar", 8, 8, 13);
    edited.hud[0].extension = test::PatternBytes(8, 14);
    const TMakeResult result = Make(original, edited);
    const std::vector<std::string> reports = Reports(result);
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        "txd\\hud.txd: hud.txd/radar: what follows its first level changed length from 12 to 20 "
                        "bytes; a record carries the first level only"),
              reports.end())
        << testing::PrintToString(reports);
    EXPECT_EQ(result.Records, 0);
}

// A texture of several mip levels (raster kind 0x403xx: three levels) in the
// middle of a TXD, with a texture after it that the patch run cannot reach.
struct MipmappedCase {
    const char* label;
    uint8_t depth;
    bool firstLevelChanged;  // the palette too, for depth 8
    bool laterLevelChanged;
    bool followerChanged;
    uint8_t editedDepth;  // another depth of the same byte lengths changes only the raster kind
    std::vector<std::string> reports;
    int records;
};

class MipmappedTextureTest : public ModMakerTest, public ::testing::WithParamInterface<MipmappedCase> {
protected:
    // Three levels, each a quarter of the one before; `bytesPerPixel` sizes
    // them, so that a texture of another depth can have the same lengths.
    static TxdTexture Lamp(uint8_t depth, size_t bytesPerPixel, uint32_t seed) {
        TxdTexture t = depth == 8    ? test::PalettedTexture("lamp", 8, 8, seed)
                       : depth == 16 ? test::Texture16("lamp", 8, 8, seed)
                                     : test::Texture32("lamp", 8, 8, seed);
        t.levels = 3;
        t.rasterFormat |= test::kFormatMipmap;
        t.mipLevels = {test::PatternBytes(64 * bytesPerPixel, seed), test::PatternBytes(16 * bytesPerPixel, seed + 1),
                       test::PatternBytes(4 * bytesPerPixel, seed + 2)};
        return t;
    }
};

TEST_P(MipmappedTextureTest, TheFirstLevelTravelsAndWhatCannotIsReported) {
    const MipmappedCase& c = GetParam();
    const size_t bytesPerPixel = c.depth / 8;
    GameFolder original;
    original.generic.push_back(Lamp(c.depth, bytesPerPixel, 40));
    original.generic.push_back(test::Texture16("after", 4, 4, 41));
    GameFolder edited = original;
    TxdTexture& lamp = edited.generic[3];
    if (c.editedDepth != c.depth) {
        lamp = Lamp(c.editedDepth, bytesPerPixel, 40);
        lamp.rasterFormat = original.generic[3].rasterFormat;
    }
    if (c.firstLevelChanged) {
        lamp.mipLevels[0] = test::PatternBytes(lamp.mipLevels[0].size(), 50);
        if (c.depth == 8) lamp.palette = test::PatternBytes(1024, 51);
    }
    if (c.laterLevelChanged) lamp.mipLevels[2] = test::PatternBytes(lamp.mipLevels[2].size(), 52);
    if (c.followerChanged) edited.generic[4] = test::Texture16("after", 4, 4, 53);

    const TMakeResult result = Make(original, edited);
    EXPECT_EQ(Reports(result), c.reports);
    EXPECT_EQ(result.Records, c.records);
    if (c.records == 0) return;

    // Applied: the edited header and first level over the original's later
    // levels; the texture after it as it was.
    GameFolder expected = original;
    expected.generic[3] = lamp;
    for (size_t level = 1; level < lamp.mipLevels.size(); ++level)
        expected.generic[3].mipLevels[level] = original.generic[3].mipLevels[level];
    expected.WriteTo(dir.Path() / "expected");
    const std::vector<std::string> log = Apply();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.ends_with(" - OK!"); }),
              1);
    EXPECT_EQ(ReadTree(Applied()), ReadTree(dir.Path() / "expected"));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, MipmappedTextureTest,
    ::testing::Values(
        MipmappedCase{"first_level_32", 32, true, false, false, 32, {}, 1},
        MipmappedCase{"first_and_later_16", 16, true, true, false, 16,
                      {"models\\gta3.dir: generic.txd/lamp: mip levels after the first changed; the mod carries the "
                       "first level only"},
                      1},
        MipmappedCase{"palette_first_level_and_follower_8", 8, true, false, true, 8,
                      {"models\\gta3.dir: generic.txd: changed after lamp, where the patch run finds no texture (it "
                       "cannot walk past a texture of raster kind 0x40308)"},
                      1},
        MipmappedCase{"later_level_only_32", 32, false, true, false, 32,
                      {"models\\gta3.dir: generic.txd/lamp: mip levels after the first changed; the mod carries the "
                       "first level only"},
                      0},
        MipmappedCase{"raster_kind_changed", 32, true, false, false, 16,
                      {"models\\gta3.dir: generic.txd/lamp: changed, but its raster kind 0x40320 became raster kind "
                       "0x40310; a record carries the first level only"},
                      0}),
    [](const ::testing::TestParamInfo<MipmappedCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace gta3
