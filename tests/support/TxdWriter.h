// Test-only writer of TXD texture dictionaries in the RenderWare layout the
// game's PC files use. Every chunk starts with a 12-byte header: uint32 type,
// uint32 size of what follows, uint32 library version.
//
// Texture dictionary (0x16)
//   Struct (0x01), 4 bytes: uint16 texture count, uint16 device id
//   Texture native (0x15), once per texture
//     Struct (0x01)
//        0  uint32 platform id (8: Direct3D 8)
//        4  uint32 filter mode and addressing flags
//        8  char[32] name, NUL-padded
//       40  char[32] mask name, NUL-padded
//       72  uint32 raster format (RwRasterFormat flags)
//       76  uint32 alpha flag
//       80  uint16 width, uint16 height
//       84  uint8 depth, uint8 mip levels, uint8 raster type, uint8 compression
//       88  palette (1024 bytes for 8-bit palettes), then per mip level an
//           int32 data length and the pixel data
//     Extension (0x03), usually empty
//   Extension (0x03), empty
// So, counted from the texture-native chunk's first byte, the name lies at
// 32, width/height at 104 and the four depth..compression bytes (read as one
// uint32 "raster kind", e.g. 0x40108) at 108.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"

namespace gta3::test {

constexpr uint32_t kRwStruct = 0x01;
constexpr uint32_t kRwExtension = 0x03;
constexpr uint32_t kRwTextureNative = 0x15;
constexpr uint32_t kRwTextureDictionary = 0x16;
constexpr uint32_t kGta3RwVersion = 0x0800FFFF;

// RwRasterFormat flags.
constexpr uint32_t kFormat1555 = 0x0100;
constexpr uint32_t kFormat565 = 0x0200;
constexpr uint32_t kFormat4444 = 0x0300;
constexpr uint32_t kFormatLum8 = 0x0400;
constexpr uint32_t kFormat8888 = 0x0500;
constexpr uint32_t kFormat888 = 0x0600;
constexpr uint32_t kFormat555 = 0x0A00;
constexpr uint32_t kFormatPal8 = 0x2000;
constexpr uint32_t kFormatPal4 = 0x4000;
constexpr uint32_t kFormatMipmap = 0x8000;

struct TxdTexture {
    uint32_t platformId = 8;
    uint32_t filterFlags = 0x1102;  // linear filter, wrap in u and v
    std::string name;      // up to 32 bytes written; may hold bytes after a NUL
    std::string maskName;
    uint32_t rasterFormat = kFormat8888;
    uint32_t alpha = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 32;
    uint8_t levels = 1;
    uint8_t rasterType = 4;  // texture
    uint8_t compression = 0;
    Bytes palette;                  // written as it is
    std::vector<Bytes> mipLevels;   // each as int32 length + data
    std::optional<int32_t> dataLength;  // replaces the first level's length word
    Bytes extension;                // payload of the texture's extension chunk

    // The four bytes depth, levels, raster type, compression as one uint32.
    uint32_t RasterKind() const;
    // The whole texture-native chunk.
    Bytes Build(uint32_t version = kGta3RwVersion) const;
    // What a mod carries to replace a texture: the chunk from its first byte
    // to the end of the pixel data (without the closing extension chunk).
    Bytes BuildReplacement(uint32_t version = kGta3RwVersion) const;
};

// Textures of the three kinds the game's PC files mostly hold, filled with
// bytes that follow from `seed`.
TxdTexture PalettedTexture(const std::string& name, uint16_t width, uint16_t height, uint32_t seed = 1);
TxdTexture Texture16(const std::string& name, uint16_t width, uint16_t height, uint32_t seed = 1);
TxdTexture Texture32(const std::string& name, uint16_t width, uint16_t height, uint32_t seed = 1);
// Deterministic filler bytes.
Bytes PatternBytes(size_t count, uint32_t seed);
// A texture of the kind Texture32 (depth 32), Texture16 (16) or
// PalettedTexture (8) makes, holding the given R, G, B, A pixels (rows top
// to bottom): 16-bit pixels keep the top 5 bits of each colour and alpha
// 255 as 1, else 0; a paletted texture takes its palette from the pixels'
// distinct colours (at most 256).
TxdTexture PaintedTexture(const std::string& name, uint16_t width, uint16_t height, uint8_t depth, const Bytes& rgba);

class TxdWriter {
public:
    TxdTexture& Add(TxdTexture texture);
    Bytes Build() const;
    // Byte offset of texture `i` in Build()'s output.
    size_t TextureOffset(size_t i) const;

    std::vector<TxdTexture> textures;
    std::optional<int32_t> count;  // written as an int32 over count and device id
    uint16_t deviceId = 0;
    uint32_t version = kGta3RwVersion;
};

}  // namespace gta3::test
