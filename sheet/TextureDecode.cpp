/*
 * Decodes the first mip level of one texture, given as its header, optional palette, data length
 * and pixels, into 8-bit RGBA. DecodeTexture reads the header, refuses kinds it has no reader for,
 * and compares depth, size and data length with the bytes at hand before it allocates the output
 * and picks the direct or the paletted decoder. The decoders check no bounds themselves and rely
 * on that order. ReadRasterHeader and RasterKindName also work alone, so a texture that cannot be
 * decoded can still be described.
 */
#include "TextureDecode.h"

#include <cstdio>

#include "ByteOrder.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

constexpr uint32_t kPalette8Flag = 0x2000;
constexpr uint32_t kPalette4Flag = 0x4000;
// The two pixel formats accepted for palette entries; kPixelFormats repeats both codes and must
// agree with them.
constexpr uint32_t kFormat8888 = 0x0500;
constexpr uint32_t kFormat888 = 0x0600;
// Room for 32 entries of 4 bytes, though a 4-bit index reaches the first 16 only. All 128 bytes
// count toward the header, and a shorter length would move where the data length and pixels are
// read.
constexpr int kPalette4Length = 32 * 4;

// Channels widened to 8 bits by repeating their high bits.
constexpr uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// Repeating the high bits reaches both ends of the range: 0 stays 0 and 63 gives 252 | 3 = 255,
// where a shift alone would stop at 252.
constexpr uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
constexpr uint8_t Widen4(uint32_t v) { return static_cast<uint8_t>((v << 4) | v); }

void Put(uint8_t* rgba, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    rgba[0] = r;
    rgba[1] = g;
    rgba[2] = b;
    rgba[3] = a;
}

// One pixel of a format without palette, from its bytes to RGBA.
using TPixelReader = void (*)(const uint8_t* pixel, uint8_t* rgba);

// The top bit is the whole alpha: the word 0xFC00 is opaque full red, 0x7C00 the same red fully
// transparent.
void Read1555(const uint8_t* p, uint8_t* rgba) {
    const uint32_t w = ReadLEU16(p);
    Put(rgba, Widen5((w >> 10) & 31), Widen5((w >> 5) & 31), Widen5(w & 31), (w & 0x8000) ? 255 : 0);
}
void Read565(const uint8_t* p, uint8_t* rgba) {
    const uint32_t w = ReadLEU16(p);
    Put(rgba, Widen5(w >> 11), Widen6((w >> 5) & 63), Widen5(w & 31), 255);
}
void Read4444(const uint8_t* p, uint8_t* rgba) {
    const uint32_t w = ReadLEU16(p);
    Put(rgba, Widen4((w >> 8) & 15), Widen4((w >> 4) & 15), Widen4(w & 15), Widen4(w >> 12));
}
// Laid out as 1555, but the top bit is ignored and the pixel is opaque.
void Read555(const uint8_t* p, uint8_t* rgba) {
    const uint32_t w = ReadLEU16(p);
    Put(rgba, Widen5((w >> 10) & 31), Widen5((w >> 5) & 31), Widen5(w & 31), 255);
}
void ReadLum8(const uint8_t* p, uint8_t* rgba) { Put(rgba, p[0], p[0], p[0], 255); }
// Pixels are stored blue first, so red and blue change places here; palette entries are stored red
// first and do not.
void Read8888(const uint8_t* p, uint8_t* rgba) { Put(rgba, p[2], p[1], p[0], p[3]); }
// A pixel still takes 4 bytes, as the depth of 32 in the table says; the fourth is ignored.
void Read888(const uint8_t* p, uint8_t* rgba) { Put(rgba, p[2], p[1], p[0], 255); }

struct TPixelFormat {
    uint32_t Code;  // raster format bits 8-11
    const char* Name;
    uint8_t Depth;
    TPixelReader Read;
};

// A row added here makes a format accepted, named and decoded at once. Its depth must be a whole
// number of bytes, since DecodeDirect steps by Depth / 8.
constexpr TPixelFormat kPixelFormats[] = {
    {0x0100, "1555", 16, Read1555}, {0x0200, "565", 16, Read565}, {0x0300, "4444", 16, Read4444},
    {0x0400, "LUM8", 8, ReadLum8},  {0x0500, "8888", 32, Read8888}, {0x0600, "888", 32, Read888},
    {0x0A00, "555", 16, Read555},
};

const TPixelFormat* FindPixelFormat(uint32_t code) {
    for (const TPixelFormat& format : kPixelFormats)
        if (format.Code == code) return &format;
    return nullptr;
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

bool IsPaletted(const TRasterHeader& h) { return (h.Format & (kPalette8Flag | kPalette4Flag)) != 0; }

// Raises EUnsupportedRaster unless the header's kind has a picture here.
void CheckKind(const TRasterHeader& h) {
    const std::string refusal = "Cannot show this kind of texture: " + RasterKindName(h);
    // Tested first, because the format bits of a compressed texture may name a pixel format that
    // would pass the tests below.
    if (h.Compression != 0) throw EUnsupportedRaster(refusal);
    const bool paletted = IsPaletted(h);
    if ((h.Format & kPalette8Flag) && (h.Format & kPalette4Flag))
        throw EUnsupportedRaster("The raster format " + Hex(h.Format, 4) + " names both an 8-bit and a 4-bit palette");
    // DecodePaletted reads entries of 4 bytes, so a palette of 16-bit colours is refused.
    const bool knownPalette = h.PixelFormat() == kFormat8888 || h.PixelFormat() == kFormat888;
    if ((paletted && !knownPalette) || (!paletted && FindPixelFormat(h.PixelFormat()) == nullptr))
        throw EUnsupportedRaster(refusal);
}

// Needs a header that passed CheckKind: for an unknown format without palette the lookup gives
// null, which is dereferenced here.
uint8_t ExpectedDepth(const TRasterHeader& h) {
    if (h.Format & kPalette8Flag) return 8;
    if (h.Format & kPalette4Flag) return 4;
    return FindPixelFormat(h.PixelFormat())->Depth;
}

// Bytes of one row of the first level.
uint64_t RowBytes(const TRasterHeader& h) { return (uint64_t{h.Width} * ExpectedDepth(h) + 7) / 8; }

void DecodeDirect(const TRasterHeader& h, const uint8_t* data, std::vector<uint8_t>& rgba) {
    const TPixelFormat& format = *FindPixelFormat(h.PixelFormat());
    const size_t step = format.Depth / 8;
    const size_t count = size_t{h.Width} * h.Height;
    for (size_t i = 0; i < count; ++i) format.Read(data + i * step, rgba.data() + i * 4);
}

void DecodePaletted(const TRasterHeader& h, const uint8_t* palette, const uint8_t* data,
                    std::vector<uint8_t>& rgba) {
    const bool opaque = h.PixelFormat() == kFormat888;
    auto entry = [&](size_t index, uint8_t* out) {
        const uint8_t* e = palette + index * 4;
        Put(out, e[0], e[1], e[2], opaque ? 255 : e[3]);
    };
    // Each row starts on a whole byte: 5 pixels of 4 bits take (20 + 7) / 8 = 3 bytes, and the
    // last half byte is skipped.
    const size_t rowBytes = static_cast<size_t>(RowBytes(h));
    uint8_t* out = rgba.data();
    for (size_t y = 0; y < h.Height; ++y, data += rowBytes) {
        for (size_t x = 0; x < h.Width; ++x, out += 4) {
            // With 4 bits a pixel the low half of a byte is the left pixel: 0x21 gives entry 1,
            // then entry 2.
            if (h.Format & kPalette8Flag)
                entry(data[x], out);
            else
                entry((data[x / 2] >> ((x & 1) * 4)) & 15, out);
        }
    }
}

}  // namespace

int TRasterHeader::PaletteLength() const {
    if (Format & kPalette8Flag) return kPaletteSize;
    if (Format & kPalette4Flag) return kPalette4Length;
    return 0;
}

// The last 4 bytes are the data length that follows the palette; DecodeTexture reads it from
// there.
int TRasterHeader::HeaderLength() const { return kTextureHeaderSize + PaletteLength() + 4; }

// Checks nothing but that the fixed header is there, so the fields may still describe a texture
// that DecodeTexture refuses.
TRasterHeader ReadRasterHeader(std::span<const uint8_t> texture) {
    if (texture.size() < static_cast<size_t>(kTextureHeaderSize))
        throw ETextureDecodeError("The texture header is cut short: " + std::to_string(texture.size()) + " of " +
                                  std::to_string(kTextureHeaderSize) + " bytes");
    const uint8_t* p = texture.data();
    TRasterHeader h;
    h.Format = ReadLEU32(p + kRasterFormatOffset);
    h.Width = ReadLEU16(p + kTextureWidthOffset);
    h.Height = ReadLEU16(p + kTextureHeightOffset);
    h.Depth = p[kTextureRasterKindOffset];
    h.Levels = p[kTextureRasterKindOffset + 1];
    h.RasterType = p[kTextureRasterKindOffset + 2];
    h.Compression = p[kTextureRasterKindOffset + 3];
    return h;
}

// Accepts any header without raising, since the refusal messages are built from it; unknown codes
// appear in hex.
std::string RasterKindName(const TRasterHeader& h) {
    if (h.Compression >= 1 && h.Compression <= 5) return "DXT" + std::to_string(h.Compression) + " compressed";
    if (h.Compression != 0) return "compressed (type " + std::to_string(h.Compression) + ")";
    const TPixelFormat* format = FindPixelFormat(h.PixelFormat());
    const std::string unknown = "unknown format " + Hex(h.PixelFormat(), 4);
    if (IsPaletted(h)) {
        const char* bits = (h.Format & kPalette8Flag) ? "8-bit" : "4-bit";
        return std::string(bits) + " palette (" + (format ? format->Name : unknown) + ")";
    }
    if (!format) return unknown;
    if (format->Code == 0x0400) return "8-bit luminance";
    return std::to_string(format->Depth) + "-bit " + format->Name;
}

TDecodedTexture DecodeTexture(std::span<const uint8_t> texture) {
    const TRasterHeader h = ReadRasterHeader(texture);
    // Has to precede ExpectedDepth, which relies on a known format.
    CheckKind(h);
    if (h.Depth != ExpectedDepth(h))
        throw ETextureDecodeError("The depth " + std::to_string(h.Depth) + " disagrees with the " + RasterKindName(h) +
                                  " format, which has " + std::to_string(ExpectedDepth(h)) + " bits a pixel");
    if (h.Width == 0 || h.Height == 0)
        throw ETextureDecodeError("The texture is " + std::to_string(h.Width) + "x" + std::to_string(h.Height) +
                                  " pixels: nothing to show");
    if (h.Levels == 0) throw ETextureDecodeError("The texture has no mip level");

    const size_t headerLength = static_cast<size_t>(h.HeaderLength());
    if (texture.size() < headerLength) {
        // ReadRasterHeader has already made sure of the fixed header, so a texture without palette
        // can lack only the data length here.
        const char* missing = texture.size() < headerLength - 4 ? "palette" : "data length";
        throw ETextureDecodeError(std::string("The texture's ") + missing + " is cut short: " +
                                  std::to_string(texture.size()) + " bytes where its header needs " +
                                  std::to_string(headerLength));
    }
    const int32_t dataLength = ReadLE32(texture.data() + headerLength - 4);
    // Worked out in 64 bits, as 65535x65535 pixels of 32 bits take about 17 GB. A 64x32 texture
    // with an 8-bit palette must state exactly 2048.
    const uint64_t expected = RowBytes(h) * h.Height;
    if (dataLength < 0 || static_cast<uint64_t>(dataLength) != expected)
        throw ETextureDecodeError("The data length " + std::to_string(dataLength) + " disagrees with " +
                                  std::to_string(h.Width) + "x" + std::to_string(h.Height) + " pixels of " +
                                  RasterKindName(h) + ", which take " + std::to_string(expected) + " bytes");
    // Cannot wrap below zero after the header check above. Bytes beyond the first level, such as
    // further mip levels, are accepted and ignored.
    const size_t held = texture.size() - headerLength;
    if (held < expected)
        throw ETextureDecodeError("The pixel data is cut short: " + std::to_string(held) + " of " +
                                  std::to_string(expected) + " bytes");

    TDecodedTexture out;
    out.Width = h.Width;
    out.Height = h.Height;
    // Allocated after the length checks, so the output is at most 8 times the pixel data really
    // held (4 bytes for each 4-bit pixel), whatever size the header claims.
    out.Rgba.resize(size_t{h.Width} * h.Height * 4);
    const uint8_t* data = texture.data() + headerLength;
    if (IsPaletted(h))
        DecodePaletted(h, texture.data() + kTextureHeaderSize, data, out.Rgba);
    else
        DecodeDirect(h, data, out.Rgba);
    return out;
}

}  // namespace gta3
