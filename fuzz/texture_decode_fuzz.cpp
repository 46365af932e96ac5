// libFuzzer target: arbitrary bytes as a texture for the decoder. The first
// input byte picks how the rest is taken: as the texture's bytes whole, or
// as raster fields, palette and pixel bytes under a header made for them
// (the depth that suits the format, the data length the size calls for or
// one from the input), so that the pixel loops of every format are reached
// at once rather than after the fuzzer has found a header of its own.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ByteOrder.h"
#include "TextureDecode.h"

namespace {

constexpr size_t kHeader = 112;

// The depth that suits the raster format, 0 when none does.
uint8_t DepthFor(uint32_t format) {
    if (format & 0x2000) return 8;
    if (format & 0x4000) return 4;
    switch (format & 0x0F00) {
    case 0x0100: case 0x0200: case 0x0300: case 0x0A00: return 16;
    case 0x0400: return 8;
    case 0x0500: case 0x0600: return 32;
    default: return 0;
    }
}

// Input after the mode byte, at least 6 bytes:
//   0  1  pixel format (low 4 bits) and palette flags (bits 5, 6)
//   1  1  width - 1 (of at most 64)
//   2  1  height - 1 (of at most 64)
//   3  1  compression
//   4  2  data length when taken from the input, else unused
//   6     palette and pixel bytes
std::vector<uint8_t> MadeTexture(const uint8_t* in, size_t size, bool lengthFromInput) {
    const uint32_t format = uint32_t{in[0] & 0x0Fu} << 8 | uint32_t{in[0] & 0x60u} << 8;
    const uint16_t width = static_cast<uint16_t>(1 + in[1] % 64);
    const uint16_t height = static_cast<uint16_t>(1 + in[2] % 64);
    const uint8_t depth = DepthFor(format);
    std::vector<uint8_t> texture(kHeader, 0);
    gta3::WriteLE32(&texture[96], format);
    gta3::WriteLE16(&texture[104], width);
    gta3::WriteLE16(&texture[106], height);
    texture[108] = depth;
    texture[109] = 1;
    texture[110] = 4;
    texture[111] = in[3] % 8 == 0 ? in[3] : 0;
    const size_t palette = (format & 0x2000) ? 1024 : (format & 0x4000) ? 128 : 0;
    const uint8_t* rest = in + 6;
    const size_t restSize = size - 6;
    const size_t paletteTaken = palette < restSize ? palette : restSize;
    texture.insert(texture.end(), rest, rest + paletteTaken);
    texture.resize(kHeader + palette, 0);
    const uint32_t length = lengthFromInput ? gta3::ReadLEU16(in + 4) : (uint32_t{width} * depth + 7) / 8 * height;
    uint8_t lengthBytes[4];
    gta3::WriteLE32(lengthBytes, length);
    texture.insert(texture.end(), lengthBytes, lengthBytes + 4);
    texture.insert(texture.end(), rest + paletteTaken, rest + restSize);
    return texture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 3;
    if (mode != 0 && size < 7) return 0;
    // A buffer of exactly the texture's length: a read beyond it is caught.
    const std::vector<uint8_t> texture =
        mode == 0 ? std::vector<uint8_t>(data + 1, data + size) : MadeTexture(data + 1, size - 1, mode == 2);
    try {
        if (texture.size() >= kHeader) (void)gta3::RasterKindName(gta3::ReadRasterHeader(texture));
        const gta3::TDecodedTexture decoded = gta3::DecodeTexture(texture);
        if (decoded.Rgba.size() != size_t{decoded.Width} * decoded.Height * 4) std::abort();
    } catch (const gta3::ETextureDecodeError&) {
    }
    return 0;
}
