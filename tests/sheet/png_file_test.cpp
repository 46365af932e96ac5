// PNG files: what libpng reads back is the decoded texture, pixel for pixel.
#include "PngFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Crc32.h"
#include "PngReader.h"
#include "TempDir.h"
#include "TextureDecode.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

using test::TxdTexture;

// Random pixels: every alpha value, colour under transparent pixels too.
TEST(PngFile, ReadBackEqualsTheDecodedPixels) {
    // Single pixels, odd widths and a 300-pixel-wide paletted texture give row lengths that are
    // not round, so a mistake in the row stride shows up.
    const TxdTexture textures[] = {
        test::Texture32("a", 5, 3, 1),   test::Texture32("b", 1, 1, 2),       test::Texture16("c", 7, 9, 3),
        test::PalettedTexture("d", 300, 7, 4), test::Texture32("e", 64, 64, 5),
    };
    test::TempDir dir;
    for (const TxdTexture& t : textures) {
        SCOPED_TRACE(t.name);
        const TDecodedTexture decoded = DecodeTexture(t.BuildReplacement());
        // The texture's name becomes the file name, so names in the table must differ or one
        // picture would overwrite another.
        const std::string path = (dir.Path() / (t.name + ".png")).string();
        WritePng(path, decoded.Width, decoded.Height, decoded.Rgba);
        const test::PngPicture back = test::ReadPng(path);
        // Size is checked against the source texture rather than the decoded one, so a decoder
        // that got it wrong is caught here too.
        EXPECT_EQ(back.width, t.width);
        EXPECT_EQ(back.height, t.height);
        EXPECT_EQ(back.rgba, decoded.Rgba);
    }
}

TEST(PngFile, PixelsThatDoNotFitTheSizeAreRefused) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "x.png").string();
    // Sixteen bytes fit 2 x 2 pixels of four bytes exactly. The calls below miss that by one byte
    // too few, by four too many (3 x 1 needs 12) and by a width of zero.
    const std::vector<uint8_t> sixteen(16, 0);
    EXPECT_THROW(WritePng(path, 2, 2, std::span(sixteen).first(15)), EPngError);
    EXPECT_THROW(WritePng(path, 3, 1, sixteen), EPngError);
    EXPECT_THROW(WritePng(path, 0, 4, sixteen), EPngError);
    // A refused call must leave no file behind, so the size has to be checked before the file is
    // created.
    EXPECT_FALSE(std::filesystem::exists(path));
    // Size and pixels agree here, so only the path can fail, and that raises the file error
    // instead of the PNG one.
    EXPECT_THROW(WritePng((dir.Path() / "no/such/folder/x.png").string(), 2, 2, sixteen), EFOpenError);
}

// A picture of `width` x `height` with every palette entry distinct and
// every index used, alpha descending.
TPngPicture IndexedPicture(uint32_t width, uint32_t height, bool opaque) {
    TPngPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Indexed = true;
    picture.Opaque = opaque;
    for (int i = 0; i < 256; ++i)
        picture.Palette.insert(picture.Palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), uint8_t(255 - i)});
    // Two entries alike: the palette is kept entry for entry, not merged.
    std::copy_n(&picture.Palette[0], 4, &picture.Palette[4 * 200]);
    // 31 is odd, so the low byte of i * 31 does not repeat within 256 pixels. A 19 x 7 picture
    // uses 133 different indices, among them 0 at pixel 0 and 200 at pixel 56, the two entries
    // that are alike.
    for (uint32_t i = 0; i < width * height; ++i) picture.Indices.push_back(uint8_t(i * 31));
    return picture;
}

TPngPicture ReadBack(const std::vector<uint8_t>& file) {
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    // Writing leaves the position behind the last byte; without the rewind the reader would start
    // at the end and find no signature.
    stream.SetPosition(0);
    TPngReader reader(stream);
    return reader.ReadPixels();
}

TEST(PngPicture, AnIndexedPictureComesBackWithItsPaletteAndIndices) {
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque);
        const TPngPicture written = IndexedPicture(19, 7, opaque);
        const TPngPicture back = ReadBack(EncodePicture(written));
        ASSERT_TRUE(back.Indexed);
        EXPECT_EQ(back.Indices, written.Indices);
        ASSERT_EQ(back.Palette.size(), written.Palette.size());
        // An opaque picture loses only its alpha: entry 1 is written as 1, 254, 7, 254 and comes
        // back as 1, 254, 7, 255.
        for (size_t i = 0; i < back.Palette.size(); ++i)
            EXPECT_EQ(back.Palette[i], i % 4 == 3 && opaque ? 255 : written.Palette[i]) << "palette byte " << i;
        ASSERT_EQ(back.Rgba.size(), written.Indices.size() * 4);
        // The expanded pixels are compared with the palette read back, not the one written,
        // because alpha may have become 255.
        for (size_t i = 0; i < written.Indices.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&back.Rgba[i * 4], &back.Palette[written.Indices[i] * 4u], 4));
    }
}

TEST(PngPicture, RgbPicturesReadBackOpaqueAndRgbaOnesAsTheyAre) {
    TPngPicture picture;
    picture.Width = 5;
    picture.Height = 3;
    // 60 bytes are 5 x 3 pixels of four bytes.
    picture.Rgba = test::PatternBytes(60, 9);
    EXPECT_EQ(ReadBack(EncodePicture(picture)).Rgba, picture.Rgba);
    picture.Opaque = true;
    const TPngPicture back = ReadBack(EncodePicture(picture));
    EXPECT_FALSE(back.Indexed);
    for (size_t i = 0; i < 60; ++i) EXPECT_EQ(back.Rgba[i], i % 4 == 3 ? 255 : picture.Rgba[i]);
}

void WriteBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A PNG whose header claims `width` x `height`, its CRC made to fit.
std::vector<uint8_t> WithClaimedSize(std::vector<uint8_t> file, uint32_t width, uint32_t height) {
    // Signature (8), then IHDR: length (4), type (4), width, height at 16 and 20.
    WriteBE32(&file[16], width);
    WriteBE32(&file[20], height);
    // The CRC covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is stored
    // right behind them at 29. Left stale, it would get the file refused before the claimed size
    // mattered.
    WriteBE32(&file[29], Crc32(&file[12], 17));
    return file;
}

// The damage function takes its own copy of a good file and returns the altered one. Labels become
// part of the test names, so they must be unique and made of letters, digits or underscores.
struct THostilePng {
    const char* label;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
};

class HostilePngTest : public testing::TestWithParam<THostilePng> {};

TEST_P(HostilePngTest, IsRefusedWithLibpngsReason) {
    TPngPicture picture;
    picture.Width = 64;
    picture.Height = 64;
    picture.Rgba = test::PatternBytes(64 * 64 * 4, 3);
    const std::vector<uint8_t> file = GetParam().damage(EncodePicture(picture));
    try {
        ReadBack(file);
        // FAIL records the failure and returns; it does not throw, so the handler below never sees
        // it.
        FAIL() << "read";
    } catch (const EPngError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("libpng: ")) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostilePngTest,
    testing::Values(
        THostilePng{"Empty", [](std::vector<uint8_t>) { return std::vector<uint8_t>(); }},
        THostilePng{"NoPng", [](std::vector<uint8_t> f) { f[1] = 'Q'; return f; }},
        THostilePng{"CutInItsPixels", [](std::vector<uint8_t> f) { f.resize(f.size() / 2); return f; }},
        THostilePng{"CutInItsHeader", [](std::vector<uint8_t> f) { f.resize(20); return f; }},
        THostilePng{"DamagedHeaderCrc", [](std::vector<uint8_t> f) { f[29] ^= 1; return f; }},
        THostilePng{"DamagedPixels", [](std::vector<uint8_t> f) { for (size_t i = 60; i < f.size() - 20; i += 7) f[i] ^= 0x55; return f; }},
        THostilePng{"WiderThanAnyTexture", [](std::vector<uint8_t> f) { return WithClaimedSize(f, 70000, 1); }},
        THostilePng{"ClaimsMoreRowsThanItHolds", [](std::vector<uint8_t> f) { return WithClaimedSize(f, 64, 4000); }}),
    [](const testing::TestParamInfo<THostilePng>& info) { return std::string(info.param.label); });

// The size is known before a byte of pixels is decoded: a small file that
// claims 65535 x 65535 pixels costs its header.
TEST(PngPicture, TheClaimedSizeIsReadBeforeAnyPixel) {
    TPngPicture picture;
    picture.Width = 4;
    picture.Height = 4;
    picture.Rgba.assign(64, 7);
    // 65535 is the largest 16-bit size. At four bytes a pixel the claim comes to about 17 GB, so
    // the test could hardly pass if the constructor allocated or decoded the pixels.
    const std::vector<uint8_t> file = WithClaimedSize(EncodePicture(picture), 65535, 65535);
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    stream.SetPosition(0);
    TPngReader reader(stream);
    EXPECT_EQ(reader.Width(), 65535u);
    EXPECT_EQ(reader.Height(), 65535u);
    EXPECT_FALSE(reader.Indexed());
}

}  // namespace
}  // namespace gta3
