// Pictures as PNG files: 8-bit RGBA, written by libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Exception.h"

namespace gta3 {

// libpng refused the picture (its message is kept).
GTA3_DECLARE_EXCEPTION(EPngError, Exception);

// Writes `width` × `height` pixels of R, G, B, A bytes, rows top to bottom,
// to a new file at `path` (an existing one is replaced). A pixel count that
// disagrees with `rgba`'s length raises EPngError; a file that cannot be
// made raises EFOpenError.
void WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

}  // namespace gta3
