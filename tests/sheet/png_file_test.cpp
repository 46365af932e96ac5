// PNG files: what libpng reads back is the decoded texture, pixel for pixel.
#include "PngFile.h"

#include <gtest/gtest.h>

#include "PngReader.h"
#include "TempDir.h"
#include "TextureDecode.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

using test::TxdTexture;

// Random pixels: every alpha value, colour under transparent pixels too.
TEST(PngFile, ReadBackEqualsTheDecodedPixels) {
    const TxdTexture textures[] = {
        test::Texture32("a", 5, 3, 1),   test::Texture32("b", 1, 1, 2),       test::Texture16("c", 7, 9, 3),
        test::PalettedTexture("d", 300, 7, 4), test::Texture32("e", 64, 64, 5),
    };
    test::TempDir dir;
    for (const TxdTexture& t : textures) {
        SCOPED_TRACE(t.name);
        const TDecodedTexture decoded = DecodeTexture(t.BuildReplacement());
        const std::string path = (dir.Path() / (t.name + ".png")).string();
        WritePng(path, decoded.Width, decoded.Height, decoded.Rgba);
        const test::PngPicture back = test::ReadPng(path);
        EXPECT_EQ(back.width, t.width);
        EXPECT_EQ(back.height, t.height);
        EXPECT_EQ(back.rgba, decoded.Rgba);
    }
}

TEST(PngFile, PixelsThatDoNotFitTheSizeAreRefused) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "x.png").string();
    const std::vector<uint8_t> sixteen(16, 0);
    EXPECT_THROW(WritePng(path, 2, 2, std::span(sixteen).first(15)), EPngError);
    EXPECT_THROW(WritePng(path, 3, 1, sixteen), EPngError);
    EXPECT_THROW(WritePng(path, 0, 4, sixteen), EPngError);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(WritePng((dir.Path() / "no/such/folder/x.png").string(), 2, 2, sixteen), EFOpenError);
}

}  // namespace
}  // namespace gta3
