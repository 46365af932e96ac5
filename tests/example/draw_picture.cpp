// draw_picture PNG [--rgba]: stands in for an image editor in the examples
// and tests: draws a bright diagonal band across the picture and saves it
// in place, keeping an indexed picture indexed (the band in its palette's
// first entry) unless --rgba, which saves RGBA as editors that leave
// indexed mode do.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "PngFile.h"
#include "Stream.h"

int main(int argc, char** argv) {
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--rgba") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: draw_picture PNG [--rgba]\n");
        return 2;
    }
    try {
        gta3::TPngPicture picture;
        {
            gta3::TFileStream file(argv[1], gta3::TFileMode::ReadDenyWrite);
            gta3::TPngReader reader(file);
            picture = reader.ReadPixels();
        }
        const bool indexed = picture.Indexed && argc == 2;
        picture.Indexed = indexed;
        const uint8_t band[4] = {255, 230, 40, 255};
        if (indexed) std::memcpy(picture.Palette.data(), band, 4);
        for (uint32_t y = 0; y < picture.Height; ++y)
            for (uint32_t x = 0; x < picture.Width; ++x) {
                if ((x + y) % picture.Width > picture.Width / 4) continue;
                const size_t i = size_t{y} * picture.Width + x;
                if (indexed) picture.Indices[i] = 0;
                std::memcpy(&picture.Rgba[i * 4], band, 4);
            }
        const std::vector<uint8_t> bytes = gta3::EncodePicture(picture);
        gta3::TFileStream out(argv[1], gta3::TFileMode::Create);
        out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "draw_picture: %s\n", error.what());
        return 1;
    }
}
