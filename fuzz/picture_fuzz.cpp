// libFuzzer target: a PNG file from anyone read as make --pictures reads an
// edited picture, and encoded into a texture of a raster kind the input
// picks; the encoded texture must decode at the texture's size.
//
//   0  1  bits 0-3: the raster kind (kKinds below, modulo its length);
//         bit 4: dither
//   1     the PNG file
// Pictures larger than 64x64 are refused after their header, as a texture's
// size refuses them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ByteOrder.h"
#include "PngFile.h"
#include "Stream.h"
#include "TextureDecode.h"
#include "TextureEncode.h"

namespace {

struct TKind {
    uint32_t format;
    uint8_t depth;
};

// 8888, 888, 1555, 565, 4444, 555, 8-bit palettes of 8888 and 888.
constexpr TKind kKinds[] = {{0x0500, 32}, {0x0600, 32}, {0x0100, 16}, {0x0200, 16},
                            {0x0300, 16}, {0x0A00, 16}, {0x2500, 8},  {0x2600, 8}};
constexpr uint32_t kMaxSide = 64;

// A texture of `kind`, `width` x `height`, one level, its pixels zero.
std::vector<uint8_t> Texture(const TKind& kind, uint32_t width, uint32_t height) {
    const size_t palette = (kind.format & 0x2000) ? 1024 : 0;
    const size_t data = size_t{width} * height * kind.depth / 8;
    std::vector<uint8_t> bytes(112 + palette + 4 + data, 0);
    gta3::WriteLE32(&bytes[96], kind.format);
    gta3::WriteLE16(&bytes[104], static_cast<uint16_t>(width));
    gta3::WriteLE16(&bytes[106], static_cast<uint16_t>(height));
    bytes[108] = kind.depth;
    bytes[109] = 1;
    bytes[110] = 4;
    gta3::WriteLE32(&bytes[112 + palette], static_cast<uint32_t>(data));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TKind& kind = kKinds[(data[0] & 15) % (sizeof kKinds / sizeof kKinds[0])];
    gta3::TEncodeOptions options;
    options.Dither = (data[0] & 16) != 0;
    gta3::TMemoryStream file;
    file.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
    file.SetPosition(0);
    try {
        gta3::TPngReader reader(file);
        if (reader.Width() == 0 || reader.Height() == 0 || reader.Width() > kMaxSide || reader.Height() > kMaxSide)
            return 0;
        const gta3::TPngPicture picture = reader.ReadPixels();
        const std::vector<uint8_t> texture = Texture(kind, picture.Width, picture.Height);
        const gta3::TEncodedTexture encoded = gta3::EncodeTexture(texture, picture, options);
        const gta3::TDecodedTexture back = gta3::DecodeTexture(encoded.Bytes);
        if (encoded.Bytes.size() != texture.size() || back.Width != picture.Width || back.Height != picture.Height)
            std::abort();
    } catch (const gta3::EPngError&) {
    } catch (const gta3::ETextureEncodeError&) {
    }
    return 0;
}
