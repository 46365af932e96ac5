// Test-only reading of PNG files back into 8-bit RGBA, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gta3::test {

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom
};

// Reads the PNG at `path` as R, G, B, A bytes; raises std::runtime_error
// with libpng's message when it cannot.
PngPicture ReadPng(const std::string& path);

}  // namespace gta3::test
