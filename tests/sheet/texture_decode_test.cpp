// Decoding textures to RGBA: every pixel format from hand-made bytes, and
// bytes that are no texture.
#include "TextureDecode.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "TxdWriter.h"

namespace gta3 {
namespace {

using test::Bytes;
using test::TxdTexture;

// A texture of one level with the given raster fields and bytes.
TxdTexture Raster(uint32_t format, uint8_t depth, uint16_t width, uint16_t height, Bytes palette, Bytes data) {
    // Fields not set here, such as the compression and the level count, keep their defaults; tests
    // that need other values change them on the result.
    TxdTexture t;
    t.name = "t";
    t.rasterFormat = format;
    t.depth = depth;
    t.width = width;
    t.height = height;
    t.palette = std::move(palette);
    t.mipLevels.push_back(std::move(data));
    return t;
}

// A palette of `entries` R, G, B, A entries: entry i is (i, 2i, 3i, 255 - i)
// but for the entries given.
Bytes Palette(size_t entries, std::initializer_list<std::pair<size_t, std::array<uint8_t, 4>>> set = {}) {
    Bytes p(entries * 4);
    // The products are cut to a byte, so entry 255 is 255, 254, 253, 0. Expected pixels in the
    // tables below rely on that.
    for (size_t i = 0; i < entries; ++i) {
        p[i * 4] = static_cast<uint8_t>(i);
        p[i * 4 + 1] = static_cast<uint8_t>(2 * i);
        p[i * 4 + 2] = static_cast<uint8_t>(3 * i);
        p[i * 4 + 3] = static_cast<uint8_t>(255 - i);
    }
    // Replaces whole entries after the pattern is laid down. An index must be below the number of
    // entries, as nothing checks it here.
    for (const auto& [index, rgba] : set) std::copy(rgba.begin(), rgba.end(), p.begin() + static_cast<long>(index * 4));
    return p;
}

// Holds the description of a texture, not its file bytes; the test builds those, so each case also
// passes through the header parser.
struct DecodeCase {
    const char* name;
    TxdTexture texture;
    Bytes rgba;  // expected
};

// Lets gtest print a failing case by its name instead of dumping the bytes of the structure.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.name; }

class DecodeFormats : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFormats, GivesExactRgba) {
    const DecodeCase& c = GetParam();
    const Bytes bytes = c.texture.BuildReplacement();
    const TDecodedTexture decoded = DecodeTexture(bytes);
    EXPECT_EQ(decoded.Width, c.texture.width);
    EXPECT_EQ(decoded.Height, c.texture.height);
    EXPECT_EQ(decoded.Rgba, c.rgba);
}

// 16-bit words are written little-endian; the comments give them as words.
INSTANTIATE_TEST_SUITE_P(
    TextureDecode, DecodeFormats,
    testing::Values(
        DecodeCase{"bgra8888_odd_width_two_rows",
                   Raster(test::kFormat8888, 32, 3, 2, {},
                          {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x00, 1, 2, 3, 4,  //
                           5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0xFF}),
                   {0x30, 0x20, 0x10, 0x40, 0x80, 0x00, 0xFF, 0x00, 3, 2, 1, 4,  //
                    7, 6, 5, 8, 11, 10, 9, 12, 0, 0, 0, 0xFF}},
        DecodeCase{"bgrx888_alpha_255",
                   Raster(test::kFormat888, 32, 2, 1, {}, {0x10, 0x20, 0x30, 0x00, 0xAA, 0xBB, 0xCC, 0x99}),
                   {0x30, 0x20, 0x10, 255, 0xCC, 0xBB, 0xAA, 255}},
        // 0xFC01: alpha, red 31, blue 1; 0x7FFF: white, alpha 0; 0x4000: red 16.
        DecodeCase{"argb1555", Raster(test::kFormat1555, 16, 3, 1, {}, {0x01, 0xFC, 0xFF, 0x7F, 0x00, 0x40}),
                   {255, 0, 0x08, 255, 255, 255, 255, 0, 0x84, 0, 0, 0}},
        // 0xF800 red, 0x07E0 green, 0x001F blue, 0x0400 green 32 (0x82), on two rows.
        DecodeCase{"rgb565_two_rows",
                   Raster(test::kFormat565, 16, 2, 2, {}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0x04}),
                   {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0x82, 0, 255}},
        // 0xF123 and 0x0ABC: alpha, red, green, blue nibbles.
        DecodeCase{"argb4444", Raster(test::kFormat4444, 16, 2, 1, {}, {0x23, 0xF1, 0xBC, 0x0A}),
                   {0x11, 0x22, 0x33, 0xFF, 0xAA, 0xBB, 0xCC, 0x00}},
        // 0x8400: the unused top bit set, red 1; 0x7C00: red 31; 0x03E0: green 31.
        DecodeCase{"xrgb555_alpha_255", Raster(test::kFormat555, 16, 3, 1, {}, {0x00, 0x84, 0x00, 0x7C, 0xE0, 0x03}),
                   {0x08, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255}},
        DecodeCase{"luminance8", Raster(test::kFormatLum8, 8, 3, 1, {}, {0x00, 0x7F, 0xFF}),
                   {0, 0, 0, 255, 0x7F, 0x7F, 0x7F, 255, 255, 255, 255, 255}},
        DecodeCase{"palette8_rgba",
                   Raster(test::kFormatPal8 | test::kFormat8888, 8, 3, 1, Palette(256, {{7, {9, 8, 7, 0}}}),
                          {0, 255, 7}),
                   {0, 0, 0, 255, 255, 254, 253, 0, 9, 8, 7, 0}},
        DecodeCase{"palette8_rgb_alpha_255",
                   Raster(test::kFormatPal8 | test::kFormat888, 8, 1, 2, Palette(256, {{7, {9, 8, 7, 0}}}), {7, 1}),
                   {9, 8, 7, 255, 1, 2, 3, 255}},
        // Three pixels a row: two bytes, the low nibble first; the last high
        // nibble is padding. Entries 16 to 31 are out of reach.
        DecodeCase{"palette4_odd_width_rows_begin_on_a_byte",
                   Raster(test::kFormatPal4 | test::kFormat8888, 4, 3, 2, Palette(32, {{15, {1, 1, 1, 1}}}),
                          {0x21, 0xF3, 0xF4, 0xE5}),
                   {1, 2, 3, 254, 2, 4, 6, 253, 3, 6, 9, 252, 4, 8, 12, 251, 1, 1, 1, 1, 5, 10, 15, 250}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(TextureDecode, BytesAfterTheFirstLevelAreNotRead) {
    TxdTexture t = Raster(test::kFormat8888, 32, 1, 1, {}, {1, 2, 3, 4});
    // The header announces two levels and the second has a length that fits no 32-bit picture, so
    // a decoder that went on to it would stumble.
    t.levels = 2;
    t.mipLevels.push_back(Bytes{9, 9, 9, 9, 9});
    // Build gives the whole TXD form rather than the replacement form used elsewhere, so there is
    // more data behind the first level.
    const TDecodedTexture decoded = DecodeTexture(t.Build());  // closing chunk included
    EXPECT_EQ(decoded.Rgba, (Bytes{3, 2, 1, 4}));
}

// The kind names the sheet shows, and the refusal of kinds without a picture.
struct KindCase {
    // The name is checked twice where a kind has no picture: as the result of RasterKindName and
    // as part of the error message.
    uint32_t format;
    uint8_t depth;
    uint8_t compression;
    const char* name;
    bool shown;
};

TEST(TextureDecode, KindsAreNamedAndUnknownOnesRefused) {
    // The mipmap flag does not show in the name, and compression takes precedence over the format:
    // 565 with type 1 is DXT1. A palette is only shown with 8888 or 888 entries; other entry
    // formats are still named, but refused.
    const KindCase cases[] = {
        {test::kFormat8888, 32, 0, "32-bit 8888", true},
        {test::kFormat888 | test::kFormatMipmap, 32, 0, "32-bit 888", true},
        {test::kFormat1555, 16, 0, "16-bit 1555", true},
        {test::kFormat565, 16, 0, "16-bit 565", true},
        {test::kFormat4444, 16, 0, "16-bit 4444", true},
        {test::kFormat555, 16, 0, "16-bit 555", true},
        {test::kFormatLum8, 8, 0, "8-bit luminance", true},
        {test::kFormatPal8 | test::kFormat8888, 8, 0, "8-bit palette (8888)", true},
        {test::kFormatPal4 | test::kFormat888, 4, 0, "4-bit palette (888)", true},
        {test::kFormat565, 16, 1, "DXT1 compressed", false},
        {test::kFormat4444, 16, 3, "DXT3 compressed", false},
        {test::kFormat8888, 32, 9, "compressed (type 9)", false},
        {0x0700, 16, 0, "unknown format 0x0700", false},
        {0x0000, 32, 0, "unknown format 0x0000", false},
        {test::kFormatPal8 | test::kFormat565, 8, 0, "8-bit palette (565)", false},
        {test::kFormatPal8 | 0x0F00, 8, 0, "8-bit palette (unknown format 0x0F00)", false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A 4-bit texture carries 32 palette entries in the file although its indices reach only
        // 16.
        const size_t entries = (c.format & test::kFormatPal8) ? 256 : (c.format & test::kFormatPal4) ? 32 : 0;
        // One pixel of 4 bits still takes a whole byte, where depth / 8 would give 0 and leave the
        // texture without data.
        TxdTexture t = Raster(c.format, c.depth, 1, 1, Palette(entries), Bytes(c.depth == 4 ? 1 : c.depth / 8, 0));
        t.compression = c.compression;
        const Bytes bytes = t.BuildReplacement();
        // Naming has to work for refused kinds too, since the sheet shows the name in place of the
        // picture.
        EXPECT_EQ(RasterKindName(ReadRasterHeader(bytes)), c.name);
        if (c.shown) {
            EXPECT_NO_THROW(DecodeTexture(bytes));
        } else {
            try {
                DecodeTexture(bytes);
                // A non-fatal failure, so the remaining kinds are still tried.
                ADD_FAILURE() << "decoded";
            } catch (const EUnsupportedRaster& e) {
                EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            }
        }
    }
}

// Bytes that disagree with their header: each case changes a good 2x2
// texture and expects ETextureDecodeError (not the unsupported kind) with a
// message that says what is wrong.
struct BadCase {
    const char* name;
    // A function rather than finished bytes, so each case is built only when its turn comes, from
    // a fresh good texture.
    std::function<Bytes()> bytes;
    const char* message;
};

// 2 x 2 pixels of four bytes make the 16 bytes that the length cases below are measured against.
TxdTexture Good8888() { return Raster(test::kFormat8888, 32, 2, 2, {}, Bytes(16, 0x55)); }
TxdTexture GoodPal8() { return Raster(test::kFormatPal8 | test::kFormat8888, 8, 2, 2, Palette(256), Bytes(4, 1)); }

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(TextureDecode, BadInputRaisesAClearError) {
    // The sizes in these cases follow from the layout: 112 bytes of header, then the palette if
    // there is one, then 4 bytes of data length, then the pixels. Without a palette the pixels
    // start at 116, with 256 entries at 1140. A cut at 114 therefore falls inside the length
    // field, and one at 126 leaves 10 pixel bytes.
    const BadCase cases[] = {
        {"short header", [] { return Cut(Good8888().BuildReplacement(), 50); }, "header is cut short: 50 of 112"},
        {"palette missing",
         [] {
             TxdTexture t = GoodPal8();
             // What remains is 112 + 4 + 4 = 120 bytes, while the header still promises a palette
             // of 1024.
             t.palette.clear();
             return t.BuildReplacement();
         },
         "palette is cut short: 120 bytes where its header needs 1140"},
        {"data length cut", [] { return Cut(Good8888().BuildReplacement(), 114); }, "data length is cut short"},
        {"data length too large",
         [] {
             TxdTexture t = Good8888();
             // One byte more than the pixels need: the length must match exactly, not merely
             // suffice.
             t.dataLength = 17;
             return t.BuildReplacement();
         },
         "data length 17 disagrees with 2x2 pixels of 32-bit 8888, which take 16 bytes"},
        {"negative data length",
         [] {
             TxdTexture t = GoodPal8();
             // The length is a signed number. It must be refused as it stands and not turned into
             // a huge unsigned size.
             t.dataLength = -4;
             return t.BuildReplacement();
         },
         "data length -4 disagrees"},
        {"pixels cut short", [] { return Cut(Good8888().BuildReplacement(), 116 + 10); },
         "pixel data is cut short: 10 of 16"},
        {"width disagrees with length",
         [] {
             TxdTexture t = Good8888();
             // 3 x 2 pixels would take 24 bytes, but the length still says 16.
             t.width = 3;
             return t.BuildReplacement();
         },
         "disagrees with 3x2 pixels"},
        {"no pixels",
         [] {
             TxdTexture t = Good8888();
             t.height = 0;
             return t.BuildReplacement();
         },
         "2x0 pixels: nothing to show"},
        {"depth disagrees",
         [] {
             TxdTexture t = Good8888();
             t.depth = 16;
             return t.BuildReplacement();
         },
         "depth 16 disagrees with the 32-bit 8888 format"},
        {"paletted depth without palette flag",
         [] {
             TxdTexture t = GoodPal8();
             // The palette stays in the bytes, but without its flag the format calls for a depth
             // of 32.
             t.rasterFormat = test::kFormat8888;
             return t.BuildReplacement();
         },
         "depth 8 disagrees"},
        {"no mip level",
         [] {
             TxdTexture t = Good8888();
             t.levels = 0;
             return t.BuildReplacement();
         },
         "no mip level"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DecodeTexture(c.bytes());
            ADD_FAILURE() << "decoded";
        } catch (const ETextureDecodeError& e) {
            // A catch clause also takes derived classes, so the class name is compared to make
            // sure it is exactly this one.
            EXPECT_STREQ(e.ClassName(), "ETextureDecodeError");
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Every prefix of a good texture is refused; each is copied to a buffer of
// its own length, so a read beyond it shows under AddressSanitizer.
TEST(TextureDecode, EveryCutOfAGoodTextureIsRefused) {
    // Three 4-bit pixels a row round up to two bytes, which makes 6 bytes for three rows.
    const TxdTexture pal4 = Raster(test::kFormatPal4 | test::kFormat8888, 4, 3, 3, Palette(32), Bytes(6, 0x12));
    for (const TxdTexture& t : {GoodPal8(), pal4}) {
        const Bytes whole = t.BuildReplacement();
        // If the whole texture were refused as well, the refusals of its prefixes would prove
        // nothing.
        ASSERT_NO_THROW(DecodeTexture(whole));
        // Starts with no bytes at all and ends one byte short of the whole, so each field boundary
        // and each place within a field is cut once.
        for (size_t size = 0; size < whole.size(); ++size) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
            EXPECT_THROW(DecodeTexture(cut), ETextureDecodeError) << size;
        }
    }
}

}  // namespace
}  // namespace gta3
