/*
 * Reads a PNG file through libpng's simplified API into RGBA pixels, and throws std::runtime_error
 * with the path and libpng's message on failure.
 */
#include "PngReader.h"

#include <png.h>

#include <stdexcept>

namespace gta3::test {

PngPicture ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(path + ": " + image.message);
    // Must be set before PNG_IMAGE_SIZE, which works from the format: four bytes per pixel here.
    image.format = PNG_FORMAT_RGBA;
    PngPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error(path + ": " + message);
    }
    return picture;
}

}  // namespace gta3::test
