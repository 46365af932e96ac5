// Pictures of any number of colours brought down to a palette of 256 with
// alpha, by libimagequant (GPL-3; see the README's "License").
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Exception.h"

namespace gta3 {

// libimagequant refused the picture (the message names its error code).
GTA3_DECLARE_EXCEPTION(EQuantizeError, Exception);

struct TQuantized {
    std::vector<uint8_t> Palette;  // 1024 bytes: 256 entries R, G, B, A (unused ones 0)
    std::vector<uint8_t> Indices;  // one a pixel
    // Of the remapped pixels against the picture, per channel, on 0-255.
    double MeanSquaredError = 0;
};

// `rgba`: width × height pixels of R, G, B, A. With `dither`, remapped
// with Floyd-Steinberg dithering; else each pixel to its nearest entry.
TQuantized Quantize(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool dither);

}  // namespace gta3
