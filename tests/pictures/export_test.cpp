// Export of names that no file system should take as they are, and of
// folders that hold links: everything lands inside OUTDIR, under names
// both systems hold, and the index file leads back to each texture.
#include "PictureExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ImgWriter.h"
#include "KindsGame.h"
#include "PictureIndex.h"
#include "PictureMod.h"
#include "PngFile.h"
#include "SafeNames.h"
#include "TextCompare.h"
#include "TempDir.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;

// Texture names of one TXD: a device name, two that differ in case only,
// separators, dots, a control byte.
const std::vector<std::string> kHostileNames = {"CON", "road", "ROAD", "a/b", "..\\..\\up", "x.", "c:d", "\x01z", "ok"};

void WriteHostileGame(const fs::path& game) {
    fs::create_directories(game / "models");
    test::TxdWriter txd;
    uint32_t seed = 1;
    for (const std::string& name : kHostileNames) txd.Add(test::TextureOfKind(test::kKinds[0], name, 4, 4, seed++));
    test::ImgWriter img;
    img.Add("..\\x:y.txd", txd.Build());
    img.Add("nul.txd", txd.Build());
    img.WriteTo((game / "models/gta3.dir").string());
}

std::vector<TPictureEntry> IndexOf(const fs::path& pictures) {
    TFileStream file((pictures / kPictureIndexName).string(), TFileMode::ReadDenyWrite);
    return ReadPictureIndex(file);
}

TEST(Export, HostileNamesLandInsideUnderSafeNamesAndLeadBackToTheirTextures) {
    test::TempDir dir;
    WriteHostileGame(dir.Path() / "game");
    const fs::path out = dir.Path() / "out";
    const TExportResult result = ExportPictures(dir.Path() / "game", out);
    EXPECT_EQ(result.Pictures, 18);
    EXPECT_EQ(result.GameFiles, 1);

    // Every file under OUTDIR, each name one both systems hold; no two
    // names of a folder differ in case only.
    std::set<std::string> lowered;
    for (const auto& item : fs::recursive_directory_iterator(out)) {
        const std::string relative = fs::relative(item.path(), out).generic_string();
        EXPECT_TRUE(IsPortableFileName(item.path().filename().string())) << relative;
        EXPECT_TRUE(lowered.insert(LowerAscii(relative)).second) << relative;
    }
    const std::vector<TPictureEntry> entries = IndexOf(out);
    ASSERT_EQ(entries.size(), 18u);
    std::set<std::string> pictures;
    for (const TPictureEntry& e : entries) {
        EXPECT_TRUE(fs::is_regular_file(out / e.Picture)) << e.Picture;
        EXPECT_TRUE(pictures.insert(e.Picture).second);
    }
    EXPECT_EQ(entries[0].Picture, "models/gta3.dir/.._x_y.txd/_CON.png");
    EXPECT_TRUE(entries[0].SafeName);
    EXPECT_EQ(entries[1].Picture, "models/gta3.dir/.._x_y.txd/road.png");
    EXPECT_EQ(entries[2].Picture, "models/gta3.dir/.._x_y.txd/ROAD~2.png");
    EXPECT_EQ(entries[3].Picture, "models/gta3.dir/.._x_y.txd/a_b.png");
    EXPECT_EQ(entries[9].Picture, "models/gta3.dir/_nul.txd/_CON.png");
    EXPECT_EQ(entries[17].Picture, "models/gta3.dir/_nul.txd/ok.png");
    EXPECT_EQ(entries[7].Texture, "\x01z");

    // An edit of the picture under a safe name reaches its texture.
    TPngPicture picture;
    {
        TFileStream file((out / entries[3].Picture).string(), TFileMode::ReadDenyWrite);
        TPngReader reader(file);
        picture = reader.ReadPixels();
    }
    picture.Rgba[0] ^= 0xFF;
    const std::vector<uint8_t> png = EncodePicture(picture);
    test::WriteFileBytes(out / entries[3].Picture, png);
    const TPictureModResult made = MakePictureMod(out, dir.Path() / "game", dir.Path() / "m.GTA3_Mod", {});
    EXPECT_EQ(made.Records, 1);
    EXPECT_TRUE(made.Untravelled.empty());
}

#ifndef _WIN32
TEST(Export, NothingIsWrittenThroughALink) {
    test::TempDir dir;
    test::WriteKindsGame(dir.Path() / "game");
    const fs::path out = dir.Path() / "out";
    const fs::path elsewhere = dir.Path() / "elsewhere";
    fs::create_directories(out / "models");
    fs::create_directories(elsewhere);
    // A folder of the layout that is a link to another folder.
    fs::create_directory_symlink(elsewhere, out / "models" / "gta3.dir");
    EXPECT_THROW(ExportPictures(dir.Path() / "game", out), EFOpenError);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // A picture's name that is a link to a file elsewhere.
    fs::remove(out / "models" / "gta3.dir");
    fs::create_directories(out / "txd" / "hud.txd");
    test::WriteFileBytes(elsewhere / "keep", {1, 2, 3});
    fs::create_symlink(elsewhere / "keep", out / "txd" / "hud.txd" / "radar.png");
    EXPECT_THROW(ExportPictures(dir.Path() / "game", out), EFOpenError);
    EXPECT_EQ(test::ReadFileBytes(elsewhere / "keep"), (std::vector<uint8_t>{1, 2, 3}));
}
#endif

}  // namespace
}  // namespace gta3
