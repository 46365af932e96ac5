/*
 * Builds texture dictionaries as byte vectors, from the inside out: a payload is put together
 * first, because the chunk header before it states its size. TxdWriter::Build writes the texture
 * count, then each TxdTexture's own chunk, then an empty extension. The factory functions fill
 * textures with repeatable bytes or, in PaintedTexture, with given pixels. Fields are public and
 * written as they stand, so a test can change them between Add and Build to get inconsistent
 * files.
 */
#include "TxdWriter.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "ByteOrder.h"

namespace gta3::test {

namespace {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void AppendU32(Bytes& out, uint32_t value) {
    uint8_t raw[4];
    WriteLE32(raw, value);
    out.insert(out.end(), raw, raw + 4);
}

// `size` leaves out these 12 bytes, so an enclosing chunk has to add 12 for each header inside it.
void AppendChunkHeader(Bytes& out, uint32_t type, size_t size, uint32_t version) {
    AppendU32(out, type);
    AppendU32(out, static_cast<uint32_t>(size));
    AppendU32(out, version);
}

// Longer text is cut at `size` and then has no closing NUL: a name of 32 bytes fills its field
// completely.
void AppendFixedText(Bytes& out, const std::string& text, size_t size) {
    Bytes field(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), field.begin());
    Append(out, field);
}

}  // namespace

Bytes PatternBytes(size_t count, uint32_t seed) {
    Bytes out(count);
    // A zero state would stay zero through the shifts below; the added constant gives seed 0 a
    // non-zero start.
    uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return out;
}

uint32_t TxdTexture::RasterKind() const {
    // The order matches the bytes Build writes, read as little-endian: depth 32, one level, raster
    // type 4 and no compression give 0x40120.
    return depth | (uint32_t{levels} << 8) | (uint32_t{rasterType} << 16) | (uint32_t{compression} << 24);
}

Bytes TxdTexture::Build(uint32_t version) const {
    Bytes data;
    AppendU32(data, platformId);
    AppendU32(data, filterFlags);
    AppendFixedText(data, name, 32);
    AppendFixedText(data, maskName, 32);
    AppendU32(data, rasterFormat);
    AppendU32(data, alpha);
    uint8_t size[4];
    WriteLE16(size, width);
    WriteLE16(size + 2, height);
    data.insert(data.end(), size, size + 4);
    data.insert(data.end(), {depth, levels, rasterType, compression});
    Append(data, palette);
    for (size_t i = 0; i < mipLevels.size(); ++i) {
        // Only the length word changes, while the data and the chunk sizes keep the real byte
        // count. A negative length such as -1 is written as FF FF FF FF.
        const auto length = static_cast<uint32_t>(i == 0 && dataLength ? *dataLength
                                                                          : static_cast<int32_t>(mipLevels[i].size()));
        AppendU32(data, length);
        Append(data, mipLevels[i]);
    }

    Bytes out;
    // The two 12s are the headers of the struct and the extension inside this chunk.
    AppendChunkHeader(out, kRwTextureNative, 12 + data.size() + 12 + extension.size(), version);
    AppendChunkHeader(out, kRwStruct, data.size(), version);
    Append(out, data);
    AppendChunkHeader(out, kRwExtension, extension.size(), version);
    Append(out, extension);
    return out;
}

Bytes TxdTexture::BuildReplacement(uint32_t version) const {
    Bytes out = Build(version);
    // Cuts the extension's header and payload; the size word of the outer chunk still counts them.
    out.resize(out.size() - 12 - extension.size());
    return out;
}

TxdTexture PalettedTexture(const std::string& name, uint16_t width, uint16_t height, uint32_t seed) {
    TxdTexture t;
    t.name = name;
    t.rasterFormat = kFormatPal8 | kFormat8888;
    t.depth = 8;
    // 256 entries of four bytes; the changed seed keeps the palette from repeating the pixel
    // bytes.
    t.palette = PatternBytes(1024, seed ^ 0x5A5A5A5A);
    t.mipLevels.push_back(PatternBytes(size_t{width} * height, seed));
    t.width = width;
    t.height = height;
    return t;
}

namespace {

// A texture without palette: `depth` bits a pixel, raster format `format`.
TxdTexture DirectTexture(const std::string& name, uint16_t width, uint16_t height, uint32_t seed,
                         uint8_t depth, uint32_t format) {
    TxdTexture t;
    t.name = name;
    t.rasterFormat = format;
    t.alpha = 1;
    t.depth = depth;
    t.mipLevels.push_back(PatternBytes(size_t{width} * height * (depth / 8), seed));
    t.width = width;
    t.height = height;
    return t;
}

}  // namespace

TxdTexture Texture16(const std::string& name, uint16_t width, uint16_t height, uint32_t seed) {
    return DirectTexture(name, width, height, seed, 16, kFormat1555);
}

TxdTexture Texture32(const std::string& name, uint16_t width, uint16_t height, uint32_t seed) {
    return DirectTexture(name, width, height, seed, 32, kFormat8888);
}

TxdTexture PaintedTexture(const std::string& name, uint16_t width, uint16_t height, uint8_t depth, const Bytes& rgba) {
    const size_t count = size_t{width} * height;
    // The loops below index `rgba` by pixel and rely on this check. `depth` has to be 8, 16 or 32,
    // since the last branch writes four bytes a pixel.
    if (rgba.size() != count * 4) throw std::invalid_argument("PaintedTexture: pixel count");
    TxdTexture t = depth == 8 ? PalettedTexture(name, width, height)
                              : DirectTexture(name, width, height, 1, depth, depth == 16 ? kFormat1555 : kFormat8888);
    Bytes& data = t.mipLevels[0];
    if (depth == 8) {
        std::map<std::array<uint8_t, 4>, uint8_t> index;
        t.palette.assign(1024, 0);
        for (size_t i = 0; i < count; ++i) {
            const std::array<uint8_t, 4> colour{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
            // The size is taken before the insertion, so the first colour gets index 0 and the
            // next new one 1. A 257th would wrap to 0, but the next line throws before it is used.
            auto [entry, added] = index.try_emplace(colour, static_cast<uint8_t>(index.size()));
            if (added && index.size() > 256) throw std::invalid_argument("PaintedTexture: more than 256 colours");
            if (added) std::copy(colour.begin(), colour.end(), t.palette.begin() + entry->second * 4);
            data[i] = entry->second;
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = &rgba[i * 4];
            if (depth == 16) {
                // For example, R 255, G 128, B 0, A 255 gives 0x8000 | 0x7C00 | 0x0200 = 0xFE00.
                const auto word = static_cast<uint16_t>((p[3] == 255 ? 0x8000 : 0) | (p[0] >> 3) << 10 |
                                                        (p[1] >> 3) << 5 | p[2] >> 3);
                WriteLE16(&data[i * 2], word);
            } else {
                // 32-bit pixels are stored as B, G, R, A, whereas the palette above keeps R, G, B,
                // A.
                data[i * 4] = p[2];
                data[i * 4 + 1] = p[1];
                data[i * 4 + 2] = p[0];
                data[i * 4 + 3] = p[3];
            }
        }
    }
    return t;
}

// The reference holds only until the next Add, which may move the vector's elements.
TxdTexture& TxdWriter::Add(TxdTexture texture) {
    textures.push_back(std::move(texture));
    return textures.back();
}

size_t TxdWriter::TextureOffset(size_t i) const {
    // 28 is the dictionary header (12), the struct header (12) and its 4 bytes. Earlier textures
    // are built again to learn their sizes, so a later change to one of them moves the offset.
    size_t offset = 28;
    for (size_t k = 0; k < i; ++k) offset += textures[k].Build(version).size();
    return offset;
}

Bytes TxdWriter::Build() const {
    Bytes body;
    AppendChunkHeader(body, kRwStruct, 4, version);
    // An explicit count changes this word alone: all textures are still written.
    if (count) {
        AppendU32(body, static_cast<uint32_t>(*count));
    } else {
        uint8_t raw[4];
        WriteLE16(raw, static_cast<uint16_t>(textures.size()));
        WriteLE16(raw + 2, deviceId);
        body.insert(body.end(), raw, raw + 4);
    }
    for (const auto& texture : textures) Append(body, texture.Build(version));
    AppendChunkHeader(body, kRwExtension, 0, version);

    Bytes out;
    AppendChunkHeader(out, kRwTextureDictionary, body.size(), version);
    Append(out, body);
    return out;
}

}  // namespace gta3::test
