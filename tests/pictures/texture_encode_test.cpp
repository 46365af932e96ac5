// Pictures encoded back into textures: unedited pixels keep their bytes in
// every kind, 16-bit channels round to the nearest value the kind holds,
// and what a kind cannot hold is said.
#include "TextureEncode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "KindsGame.h"
#include "TxdLayout.h"

namespace gta3 {
namespace {

using test::TextureKind;

// The picture export writes of a texture's bytes: indexed with its own
// palette for 8-bit palettes, else its decoded pixels.
TPngPicture PictureOf(const std::vector<uint8_t>& bytes) {
    const TRasterHeader h = ReadRasterHeader(bytes);
    TDecodedTexture decoded = DecodeTexture(bytes);
    TPngPicture picture;
    picture.Width = decoded.Width;
    picture.Height = decoded.Height;
    picture.Rgba = std::move(decoded.Rgba);
    // The format is a set of bits, so this holds for palettes with and without alpha.
    if (h.Format & test::kFormatPal8) {
        picture.Indexed = true;
        // The palette follows the texture header directly, four bytes per entry, and is taken raw.
        // Its fourth bytes thus reach the encoder as they are in the texture, even where the kind
        // has no alpha.
        picture.Palette.assign(bytes.begin() + kTextureHeaderSize, bytes.begin() + kTextureHeaderSize + kPaletteSize);
        // One byte per pixel from the end of the full header. Width * Height takes the first level
        // only, so later mip levels stay out of the picture.
        picture.Indices.assign(bytes.begin() + h.HeaderLength(), bytes.begin() + h.HeaderLength() + h.Width * h.Height);
    }
    return picture;
}

// Runs each test once per entry of kKinds, so a kind added to that table is covered without
// further code.
class EveryKindTest : public testing::TestWithParam<TextureKind> {};

TEST_P(EveryKindTest, AnUneditedPictureKeepsEveryByteWithAndWithoutDithering) {
    // The same bytes serve as the source of the picture and as the texture it is encoded into, so
    // any difference in the result comes from the encoder.
    const std::vector<uint8_t> bytes = test::TextureOfKind(GetParam(), "t", 16, 8, 5).BuildReplacement();
    const TPngPicture picture = PictureOf(bytes);
    // Each pixel already has a value the kind holds, so dithering has no error to spread and both
    // settings must give the same bytes.
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        TEncodedTexture encoded = EncodeTexture(bytes, picture, {dither});
        // 888 palette entries come back opaque; their fourth byte is never read.
        if (GetParam().rasterFormat == (test::kFormatPal8 | test::kFormat888))
            for (int i = 0; i < 256; ++i) encoded.Bytes[kTextureHeaderSize + i * 4 + 3] = bytes[kTextureHeaderSize + i * 4 + 3];
        EXPECT_EQ(encoded.Bytes, bytes);
        // Checked only for kinds without a palette; for palette kinds either answer is accepted.
        EXPECT_FALSE(encoded.AlphaDropped && !(GetParam().rasterFormat & test::kFormatPal8));
    }
}

TEST_P(EveryKindTest, AnEditedPictureDecodesToItsPixelsWithinTheKindsRounding) {
    const std::vector<uint8_t> bytes = test::TextureOfKind(GetParam(), "t", 16, 8, 5).BuildReplacement();
    TPngPicture picture;
    picture.Width = 16;
    picture.Height = 8;
    // Red and green alone tell all 16 * 8 = 128 pixels apart, which fits a palette of 256. Alpha
    // is 255 on the left and 100 on the right, so one-bit alpha has to turn the right half to 0.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.Rgba.insert(picture.Rgba.end(), {uint8_t(x * 16), uint8_t(y * 32), uint8_t(255 - x * 8), uint8_t(x < 8 ? 255 : 100)});
    const TEncodedTexture encoded = EncodeTexture(bytes, picture, {});
    ASSERT_EQ(encoded.Bytes.size(), bytes.size());
    const TDecodedTexture back = DecodeTexture(encoded.Bytes);
    // Leaves the pixel format without the palette bit, so a palette kind is compared by the format
    // of its entries.
    const uint32_t format = GetParam().rasterFormat & 0x0F00;
    const bool paletted = GetParam().rasterFormat & test::kFormatPal8;
    // Half a step of each channel's bits (4 bits: 8.5; 5: 4.1; 6: 2.0).
    const int bits[4] = {format == 0x0300 ? 4 : GetParam().depth == 16 ? 5 : 8,
                         format == 0x0300 ? 4 : format == 0x0200 ? 6 : GetParam().depth == 16 ? 5 : 8,
                         format == 0x0300 ? 4 : GetParam().depth == 16 ? 5 : 8, format == 0x0300 ? 4 : 8};
    // In order: one bit, four bits and eight bits of alpha. The other formats must come back
    // opaque.
    const bool hasAlpha = format == 0x0100 || format == 0x0300 || format == 0x0500;
    double squared = 0;
    for (size_t i = 0; i < back.Rgba.size(); ++i) {
        const int c = static_cast<int>(i % 4);
        // Without alpha 255 is wanted, with one bit the side of 128 the value lies on, otherwise
        // the drawn byte: alpha 100 is wanted as 255, 0 or 100.
        const int want = c == 3 && !hasAlpha ? 255 : c == 3 && format == 0x0100 ? (picture.Rgba[i] >= 128 ? 255 : 0) : picture.Rgba[i];
        const int got = back.Rgba[i];
        squared += double(got - want) * (got - want);
        if (!paletted) {
            // Half the distance between held values, plus 0.5 because the widened value is a whole
            // number. Four bits allow 9.0, five about 4.6, six about 2.5 and eight 1.0.
            ASSERT_LE(std::abs(got - want), 255.0 / ((1 << bits[c]) - 1) / 2 + 0.5) << "byte " << i;
        }
    }
    // The right half is not opaque, so a kind without alpha always loses something here and has to
    // say so.
    EXPECT_EQ(encoded.AlphaDropped, !hasAlpha);
    if (paletted) {
        // 128 colours: a palette holds each, no quantizer is asked.
        EXPECT_EQ(squared, 0.0);
        // A measured mean of squares cannot be below zero, so a negative value marks that no
        // quantizing took place.
        EXPECT_LT(encoded.QuantizeError, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKindTest, testing::ValuesIn(test::kKinds),
                         [](const testing::TestParamInfo<TextureKind>& info) { return std::string(info.param.name).insert(0, 1, 'k'); });

// Every value of a channel lands on the nearest value the kind holds.
TEST(SixteenBit, EachChannelValueRoundsToTheNearestHeld) {
    for (const TextureKind& kind : test::kKinds) {
        if (kind.depth != 16) continue;
        SCOPED_TRACE(kind.name);
        // 16 * 16 pixels make room for each of the 256 byte values once.
        const std::vector<uint8_t> bytes = test::TextureOfKind(kind, "t", 16, 16, 1).BuildReplacement();
        TPngPicture picture;
        picture.Width = 16;
        picture.Height = 16;
        // Pixel v has v in all four channels, so the result for value v is found at byte v * 4,
        // and its alpha at v * 4 + 3.
        for (int v = 0; v < 256; ++v) picture.Rgba.insert(picture.Rgba.end(), {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)});
        const TDecodedTexture back = DecodeTexture(EncodeTexture(bytes, picture, {}).Bytes);
        // The values the red channel can hold, as the decoder widens them.
        std::vector<int> held;
        // Collected from the results themselves; repeated values do no harm to the search for the
        // nearest one.
        for (int v = 0; v < 256; ++v) held.push_back(back.Rgba[v * 4]);
        for (int v = 0; v < 256; ++v) {
            int nearest = 999;
            for (int h : held) nearest = std::min(nearest, std::abs(h - v));
            // Distances are compared, not values, so on a tie either neighbour passes.
            EXPECT_EQ(std::abs(back.Rgba[v * 4] - v), nearest) << "value " << v;
        }
        if (kind.rasterFormat == test::kFormat1555) {
            EXPECT_EQ(back.Rgba[127 * 4 + 3], 0);
            EXPECT_EQ(back.Rgba[128 * 4 + 3], 255);
        }
    }
}

// More colours than a palette holds: quantized, every pixel near its own.
TEST(TextureEncode, APictureOfMoreColoursIsQuantized) {
    // Chosen by position, so the order of kKinds matters: both have to be kinds with a palette for
    // the quantizing error below to be measured.
    for (const TextureKind& kind : {test::kKinds[6], test::kKinds[7]}) {
        SCOPED_TRACE(kind.name);
        const std::vector<uint8_t> bytes = test::TextureOfKind(kind, "t", 64, 64, 1).BuildReplacement();
        TPngPicture picture;
        picture.Width = 64;
        picture.Height = 64;
        // Red and green differ for each pair of x and y, which gives 64 * 64 = 4096 colours. Blue
        // runs from 65 to 191 and does not wrap.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.Rgba.insert(picture.Rgba.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t(128 + x - y), 255});
        const TEncodedTexture encoded = EncodeTexture(bytes, picture, {});
        const TDecodedTexture back = DecodeTexture(encoded.Bytes);
        double squared = 0;
        for (size_t i = 0; i < back.Rgba.size(); ++i) squared += std::pow(double(back.Rgba[i]) - picture.Rgba[i], 2);
        std::printf("[ %s ] 4096 colours quantized: mean squared error %.2f per channel\n", kind.name,
                    squared / double(back.Rgba.size()));
        // The encoder's own figure must be the mean over all four channels, alpha included, as
        // worked out here from the decoded result.
        EXPECT_NEAR(encoded.QuantizeError, squared / double(back.Rgba.size()), 0.01);
        EXPECT_LT(encoded.QuantizeError, 20.0);
        // The picture is opaque throughout, so even a kind without alpha has nothing to drop.
        EXPECT_FALSE(encoded.AlphaDropped);
    }
}

TEST(TextureEncode, WhatAKindCannotTakeIsRefused) {
    const std::vector<uint8_t> bytes = test::TextureOfKind(test::kKinds[0], "t", 16, 8, 1).BuildReplacement();
    TPngPicture bigger;
    // The pixel data fits the 16x16 size, so the refusal is for the mismatch with the 16x8 texture
    // and not for a malformed picture.
    bigger.Width = 16;
    bigger.Height = 16;
    bigger.Rgba.assign(16 * 16 * 4, 0);
    EXPECT_THROW(EncodeTexture(bytes, bigger, {}), ETextureEncodeError);
    // Described by hand, because kKinds holds only kinds whose pictures travel.
    const std::vector<uint8_t> pal4 =
        test::TextureOfKind({"pal4", test::kFormatPal4 | test::kFormat8888, 4, 1}, "t", 8, 8, 1).BuildReplacement();
    // The refusal is a text giving the reason; an empty one means the kind can be encoded.
    EXPECT_NE(EncoderRefusal(ReadRasterHeader(pal4)), "");
    EXPECT_EQ(EncoderRefusal(ReadRasterHeader(bytes)), "");
}

}  // namespace
}  // namespace gta3
