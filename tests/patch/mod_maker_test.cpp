// Making a mod from two game folders, then applying it to a copy of the
// original with the patcher: what travels arrives byte for byte, what cannot
// travel is reported.
#include "ModMaker.h"

#include <gtest/gtest.h>

#include <map>

#include "ImgWriter.h"
#include "PatchTestUtil.h"
#include "Patcher.h"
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
        test::CurrentFolderGuard folderGuard;
        test::RecordingLog log;
        test::FixedChooser chooser;
        chooser.modFile = ModFile().string();
        chooser.folder = Applied();
        test::RecordingExit exit;
        TPatcher patcher(log, chooser, exit);
        patcher.BuildTables();
        patcher.PatchRun();
        EXPECT_FALSE(exit.code);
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

}  // namespace
}  // namespace gta3
