#include "TextureEncode.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "ByteOrder.h"
#include "Quantizer.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

constexpr uint32_t kPalette8Flag = 0x2000;
constexpr uint32_t kPalette4Flag = 0x4000;
constexpr uint32_t k1555 = 0x0100, k565 = 0x0200, k4444 = 0x0300, k8888 = 0x0500, k888 = 0x0600, k555 = 0x0A00;

// Bayer's 4x4 matrix as offsets in sixteenths of a step, centred on zero:
// (m + 0.5) / 16 - 0.5, times 32 to stay in integers (-15 .. 15 of 32).
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A channel's `bits`-bit level widened to 8 bits as DecodeTexture widens it
// (its high bits repeated).
uint32_t Widen(uint32_t level, int bits) { return (level << (8 - bits)) | (level >> (2 * bits - 8)); }

// `value` (0-255) as the nearest of the 2^`bits` levels; with an offset of
// `offset32` / 32 of a step (|offset32| < 16) where the value is not one
// that a level widens to exactly, so that such colours keep their level.
uint32_t Narrow(uint8_t value, int bits, int offset32) {
    const int64_t max = (int64_t{1} << bits) - 1;
    const auto level = [&](int offset) {
        const int64_t scaled = int64_t{value} * max * 32 + 255 * 16 + int64_t{offset} * 255;
        return static_cast<uint32_t>(std::clamp<int64_t>(scaled / (255 * 32), 0, max));
    };
    const uint32_t nearest = level(0);
    return offset32 == 0 || Widen(nearest, bits) == value ? nearest : level(offset32);
}

struct TSixteenBit {
    uint32_t Format;
    int Red, Green, Blue, Alpha;  // bits of each channel
};

constexpr TSixteenBit kSixteenBit[] = {
    {k1555, 5, 5, 5, 1}, {k565, 5, 6, 5, 0}, {k4444, 4, 4, 4, 4}, {k555, 5, 5, 5, 0}};

const TSixteenBit* FindSixteenBit(uint32_t format) {
    for (const TSixteenBit& kind : kSixteenBit)
        if (kind.Format == format) return &kind;
    return nullptr;
}

bool HasAlphaBelowOpaque(std::span<const uint8_t> rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return true;
    return false;
}

void EncodeSixteen(const TSixteenBit& kind, const TPngPicture& picture, bool dither, uint8_t* data) {
    for (uint32_t y = 0; y < picture.Height; ++y)
        for (uint32_t x = 0; x < picture.Width; ++x) {
            const size_t i = size_t{y} * picture.Width + x;
            const uint8_t* p = &picture.Rgba[i * 4];
            const int offset = dither ? 2 * kBayer[y % 4][x % 4] - 15 : 0;
            const uint32_t r = Narrow(p[0], kind.Red, offset);
            const uint32_t g = Narrow(p[1], kind.Green, offset);
            const uint32_t b = Narrow(p[2], kind.Blue, offset);
            uint32_t word = (r << (kind.Green + kind.Blue)) | (g << kind.Blue) | b;
            if (kind.Alpha == 1) word |= p[3] >= 128 ? 0x8000 : 0;
            if (kind.Alpha == 4) word |= Narrow(p[3], 4, offset) << 12;
            if (kind.Format == k555) word |= ReadLEU16(data + i * 2) & 0x8000;
            WriteLE16(data + i * 2, static_cast<uint16_t>(word));
        }
}

// A picture of at most 256 colours needs no quantizer: its colours, in the
// order they first appear, become the palette. False for more colours.
bool ExactPalette(std::span<const uint8_t> rgba, uint8_t* palette, uint8_t* data) {
    std::map<uint32_t, uint8_t> index;
    const size_t count = rgba.size() / 4;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t colour = ReadLEU32(&rgba[i * 4]);
        const auto [entry, added] = index.try_emplace(colour, static_cast<uint8_t>(index.size()));
        if (added && index.size() > 256) return false;
        data[i] = entry->second;
    }
    for (const auto& [colour, entry] : index) WriteLE32(palette + size_t{entry} * 4, colour);
    return true;
}

// The picture's palette and indices for an 8-bit palette: its own when it
// is indexed, else quantized.
void EncodePaletted(const TRasterHeader& h, const TPngPicture& picture, const TEncodeOptions& options,
                    uint8_t* palette, uint8_t* data, TEncodedTexture& out) {
    const bool opaque = h.PixelFormat() == k888;
    const size_t count = size_t{picture.Width} * picture.Height;
    if (picture.Indexed) {
        if (picture.Palette.size() > size_t{kPaletteSize})
            throw ETextureEncodeError("The picture's palette has more than 256 entries");
        std::memcpy(palette, picture.Palette.data(), picture.Palette.size());
        std::memcpy(data, picture.Indices.data(), count);
        if (opaque) {
            out.AlphaDropped = HasAlphaBelowOpaque(picture.Rgba);
            // 888 entries: the fourth byte is not read; keep it opaque.
            for (size_t i = 0; i < picture.Palette.size(); i += 4) palette[i + 3] = 255;
        }
        return;
    }
    std::vector<uint8_t> rgba = picture.Rgba;
    if (opaque) {
        out.AlphaDropped = HasAlphaBelowOpaque(rgba);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    }
    if (ExactPalette(rgba, palette, data)) return;
    const TQuantized quantized = Quantize(rgba, picture.Width, picture.Height, options.Dither);
    std::memcpy(palette, quantized.Palette.data(), quantized.Palette.size());
    std::memcpy(data, quantized.Indices.data(), count);
    out.QuantizeError = quantized.MeanSquaredError;
}

}  // namespace

std::string EncoderRefusal(const TRasterHeader& h) {
    if (h.Compression != 0 || (h.Format & kPalette4Flag) ||
        ((h.Format & kPalette8Flag) && h.PixelFormat() != k8888 && h.PixelFormat() != k888) ||
        (!(h.Format & kPalette8Flag) && h.PixelFormat() != k8888 && h.PixelFormat() != k888 &&
         FindSixteenBit(h.PixelFormat()) == nullptr))
        return "no picture can be encoded into a texture of " + RasterKindName(h);
    return "";
}

TEncodedTexture EncodeTexture(std::span<const uint8_t> texture, const TPngPicture& picture,
                              const TEncodeOptions& options) {
    // Decoding checks the header, depth, data length and bytes.
    DecodeTexture(texture);
    const TRasterHeader h = ReadRasterHeader(texture);
    const std::string refusal = EncoderRefusal(h);
    if (!refusal.empty()) throw ETextureEncodeError(refusal);
    if (picture.Width != h.Width || picture.Height != h.Height)
        throw ETextureEncodeError("the picture is " + std::to_string(picture.Width) + "x" +
                                  std::to_string(picture.Height) + ", the texture " + std::to_string(h.Width) + "x" +
                                  std::to_string(h.Height));
    const size_t count = size_t{h.Width} * h.Height;
    if (picture.Rgba.size() != count * 4) throw ETextureEncodeError("The picture's pixels disagree with its size");

    TEncodedTexture out;
    out.Bytes.assign(texture.begin(), texture.end());
    uint8_t* data = out.Bytes.data() + h.HeaderLength();
    const uint8_t* rgba = picture.Rgba.data();
    if (h.Format & kPalette8Flag) {
        EncodePaletted(h, picture, options, out.Bytes.data() + kTextureHeaderSize, data, out);
    } else if (h.PixelFormat() == k8888 || h.PixelFormat() == k888) {
        const bool keepFourth = h.PixelFormat() == k888;
        if (keepFourth) out.AlphaDropped = HasAlphaBelowOpaque(picture.Rgba);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* q = data + i * 4;
            q[0] = rgba[i * 4 + 2];
            q[1] = rgba[i * 4 + 1];
            q[2] = rgba[i * 4];
            if (!keepFourth) q[3] = rgba[i * 4 + 3];
        }
    } else {
        const TSixteenBit& kind = *FindSixteenBit(h.PixelFormat());
        if (kind.Alpha == 0) out.AlphaDropped = HasAlphaBelowOpaque(picture.Rgba);
        EncodeSixteen(kind, picture, options.Dither, data);
    }
    return out;
}

}  // namespace gta3
