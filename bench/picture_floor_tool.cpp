// Helper of bench/pictures.sh: the floor of gta3patch export. Every texture
// of each game file named, found as export finds it (TTextureWalk), read,
// decoded and written as the same PNG (libpng, the same zlib level) to
// OUTDIR/T/N.png (T: the TXD's number, as export makes a folder per TXD:
// file names are matched ignoring case, which costs a look through the
// folder for each new name), in one loop: no safe names, no index file, no
// hashes.
//
//   picture_floor_tool GAMEDIR OUTDIR GAMEFILE...   (GAMEFILE as a manifest names it)
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "PngFile.h"
#include "Stream.h"
#include "TextureDecode.h"
#include "TextureWalk.h"
#include "TxdLayout.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: picture_floor_tool GAMEDIR OUTDIR GAMEFILE...\n");
        return 2;
    }
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    size_t written = 0;
    size_t folders = 0;
    std::filesystem::path folder;
    try {
        for (int i = 3; i < argc; ++i) {
            gta3::TTextureWalk game(argv[1], argv[i]);
            std::string txd;
            for (const gta3::TWalkedTexture& texture : game.Textures()) {
                if (texture.Txd != txd || folder.empty()) {
                    txd = texture.Txd;
                    folder = out / std::to_string(folders++);
                    std::filesystem::create_directory(folder);
                }
                const std::vector<uint8_t> bytes = game.Bytes(texture);
                gta3::TDecodedTexture decoded;
                try {
                    decoded = gta3::DecodeTexture(bytes);
                } catch (const gta3::ETextureDecodeError&) {
                    continue;
                }
                const gta3::TRasterHeader h = gta3::ReadRasterHeader(bytes);
                gta3::TPngPicture picture;
                picture.Width = decoded.Width;
                picture.Height = decoded.Height;
                const uint32_t format = h.PixelFormat();
                picture.Opaque = format == 0x0200 || format == 0x0400 || format == 0x0600 || format == 0x0A00;
                if (h.Format & 0x2000) {
                    picture.Indexed = true;
                    picture.Palette.assign(bytes.begin() + gta3::kTextureHeaderSize,
                                           bytes.begin() + gta3::kTextureHeaderSize + gta3::kPaletteSize);
                    picture.Indices.assign(bytes.begin() + h.HeaderLength(),
                                           bytes.begin() + h.HeaderLength() + size_t{h.Width} * h.Height);
                }
                picture.Rgba = std::move(decoded.Rgba);
                const std::vector<uint8_t> png = gta3::EncodePicture(picture);
                gta3::TFileStream file((folder / (std::to_string(written++) + ".png")).string(), gta3::TFileMode::Create);
                file.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "picture_floor_tool: %s\n", error.what());
        return 1;
    }
    std::printf("%zu pictures\n", written);
    return 0;
}
