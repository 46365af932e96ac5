// Decoding a texture as a TXD holds it (Direct3D 8 rasters) into 8-bit RGBA,
// its first mip level only.
//
// The texture's bytes, offsets from its first byte (the rest of the header
// is described in TxdLayout.h):
//    96   4  uint32 raster format: pixel format in bits 8-11, 0x2000 8-bit
//            palette, 0x4000 4-bit palette (other bits, mipmap flags, unused)
//   104   2  uint16 width
//   106   2  uint16 height
//   108   1  depth, bits per pixel
//   109   1  mip levels
//   110   1  raster type
//   111   1  compression: 0 none, else the DXT number
//   112      palette: 1024 bytes (256 entries) with 0x2000, 128 bytes (32
//            entries, of which 4-bit indices reach the first 16) with 0x4000,
//            none otherwise; each entry R, G, B, A
//            int32 data length of the first level
//            the first level: rows top to bottom, no padding between them
//            except that a row of 4-bit indices begins on a whole byte
//
// Pixel formats (raster format bits 8-11), depth and layout:
//   0x1  1555  16  little-endian word A1 R5 G5 B5
//   0x2  565   16  R5 G6 B5, alpha 255
//   0x3  4444  16  A4 R4 G4 B4
//   0x4  LUM8   8  grey, alpha 255
//   0x5  8888  32  bytes B, G, R, A
//   0x6  888   32  bytes B, G, R, unused; alpha 255
//   0xA  555   16  X1 R5 G5 B5, alpha 255
// Paletted rasters name 8888 or 888 as the palette's format (888: every
// entry's alpha is 255); their depth is 8 or 4, and 4-bit indices lie two to
// a byte, the left pixel in the low nibble. Channels of 5, 6 and 4 bits are
// widened by repeating their high bits; a 1-bit alpha is 0 or 255.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Exception.h"

namespace gta3 {

// Bytes that are no texture the decoder can read: a header, palette or
// pixel data cut short, a data length or depth that disagrees with the
// dimensions and format.
GTA3_DECLARE_EXCEPTION(ETextureDecodeError, Exception);
// A texture of a kind that has no picture here (compressed, or an unknown
// pixel format); the message names the kind.
GTA3_DECLARE_EXCEPTION(EUnsupportedRaster, ETextureDecodeError);

constexpr int kRasterFormatOffset = 96;

// The raster fields of a texture header.
struct TRasterHeader {
    uint32_t Format = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t Depth = 0;
    uint8_t Levels = 0;
    uint8_t RasterType = 0;
    uint8_t Compression = 0;

    uint32_t PixelFormat() const { return Format & 0x0F00; }
    // The palette's length in bytes after the 112-byte header (0: none).
    int PaletteLength() const;
    // From the texture's first byte to its pixel data: header, palette,
    // data length.
    int HeaderLength() const;
};

struct TDecodedTexture {
    uint16_t Width = 0;
    uint16_t Height = 0;
    std::vector<uint8_t> Rgba;  // Width × Height pixels, rows top to bottom
};

// Reads the raster fields; raises ETextureDecodeError unless the 112-byte
// header is there whole.
TRasterHeader ReadRasterHeader(std::span<const uint8_t> texture);

// A short name of the texture's kind for people: "32-bit 8888",
// "8-bit palette (888)", "DXT1 compressed", "unknown format 0x0700".
std::string RasterKindName(const TRasterHeader& header);

// Decodes the first level of the texture whose bytes begin `texture`; bytes
// after the first level (further levels, the closing chunk) are not read.
// Raises EUnsupportedRaster for a kind it cannot show and
// ETextureDecodeError for bytes that disagree with their header.
TDecodedTexture DecodeTexture(std::span<const uint8_t> texture);

}  // namespace gta3
