#include "PngFile.h"

#include <png.h>

#include <vector>

#include "Stream.h"

namespace gta3 {

namespace {

// libpng's simplified writer state, freed on every path.
class TPngImage {
public:
    TPngImage(uint32_t width, uint32_t height) {
        image_.version = PNG_IMAGE_VERSION;
        image_.width = width;
        image_.height = height;
        image_.format = PNG_FORMAT_RGBA;
    }
    ~TPngImage() { png_image_free(&image_); }
    TPngImage(const TPngImage&) = delete;
    TPngImage& operator=(const TPngImage&) = delete;

    png_image& Get() { return image_; }

private:
    png_image image_{};
};

}  // namespace

void WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    const uint64_t pixels = rgba.size() / 4;
    const bool fits =
        width > 0 && height > 0 && rgba.size() % 4 == 0 && pixels % width == 0 && pixels / width == height;
    if (!fits)
        throw EPngError("A picture of " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixels cannot hold " + std::to_string(rgba.size()) + " bytes");
    TPngImage image(width, height);
    // The encoded file is never longer than this bound, so one pass suffices.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image.Get());
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image.Get(), encoded.data(), &size, 0, rgba.data(), 0, nullptr))
        throw EPngError(std::string("libpng: ") + image.Get().message);
    TFileStream file(path, TFileMode::Create);
    file.WriteBuffer(encoded.data(), static_cast<int64_t>(size));
}

}  // namespace gta3
