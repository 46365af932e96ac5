// The parts of a TXD texture dictionary that the patcher reads and writes.
// All integers little-endian; offsets from the TXD's first byte.
//
//   0  24  two chunk headers (dictionary, struct); not read
//  24   4  int32 number of textures
//  28      the first texture; each further one follows the one before it
//
// A texture begins with a 112-byte header (offsets from its first byte):
//   0  24  two chunk headers (texture native, struct); not read
//  24   8  platform id, filter flags; not read
//  32  32  name, NUL-ended unless it fills all 32 bytes
//  64  32  second (mask) name, in the same form
//  96   8  raster format, alpha flag; not read
// 104   2  uint16 width
// 106   2  uint16 height
// 108   4  uint32 raster kind: depth, mip levels, raster type, compression
//
// Raster kind 0x40108 (8-bit paletted) is followed by a 1024-byte palette,
// 0x40110 (16-bit) and 0x40120 (32-bit) by nothing; then come an int32 data
// length, the pixel data and a 12-byte closing (extension) chunk header.
#pragma once

#include <cstdint>

namespace gta3 {

constexpr int kTxdCountOffset = 24;
constexpr int kTxdFirstTextureOffset = 28;
constexpr int kTextureHeaderSize = 112;
constexpr int kTextureNameOffset = 32;
constexpr int kTextureDescOffset = 64;
constexpr int kTextureNameSize = 32;
constexpr int kTextureWidthOffset = 104;
constexpr int kTextureHeightOffset = 106;
constexpr int kTextureRasterKindOffset = 108;
constexpr int kPaletteSize = 1024;
constexpr int kClosingChunkSize = 12;
// Header length up to the pixel data: header, palette if any, data length.
constexpr int kPalettedHeaderLength = kTextureHeaderSize + kPaletteSize + 4;  // 1140
constexpr int kPlainHeaderLength = kTextureHeaderSize + 4;                    // 116
// Size of a texture whose raster kind the index does not know.
constexpr int kUnknownKindSizeBytes = 100;

constexpr uint32_t kRasterPaletted8 = 0x40108;
constexpr uint32_t kRaster16 = 0x40110;
constexpr uint32_t kRaster32 = 0x40120;

}  // namespace gta3
