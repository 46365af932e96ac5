// Pictures as PNG files, through libpng: written as 8-bit RGBA (the sheet),
// RGB or indexed (exported textures); read back, from files anyone may have
// made, as 8-bit RGBA or, for indexed files, as their palette and indices.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Exception.h"
#include "Stream.h"

namespace gta3 {

// libpng refused the picture (its message is kept).
GTA3_DECLARE_EXCEPTION(EPngError, Exception);

// Writes `width` × `height` pixels of R, G, B, A bytes, rows top to bottom,
// to a new file at `path` (an existing one is replaced). A pixel count that
// disagrees with `rgba`'s length raises EPngError; a file that cannot be
// made raises EFOpenError.
void WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// A picture as a file holds it. Rgba: R, G, B, A bytes a pixel, rows top
// to bottom. Indexed pictures also have Palette (up to 256 R, G, B, A
// entries, in their order, unused ones too) and Indices (one a pixel).
struct TPngPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgba;
    bool Indexed = false;
    std::vector<uint8_t> Palette;
    std::vector<uint8_t> Indices;
    // Written without alpha (RGB, or a palette without transparency).
    bool Opaque = false;
};

// Encodes `picture` as a PNG file's bytes at a fast zlib level (pictures
// meant to be edited: speed over size): Indices and Palette when Indexed,
// else Rgba. Raises EPngError for pixels or a palette that disagree with the
// size.
std::vector<uint8_t> EncodePicture(const TPngPicture& picture);

// Reads a PNG file from a stream in two steps, so that its size is known
// before a byte of pixels is decoded. Any bit depth, colour type and
// interlacing: 16-bit channels are rounded to 8, grey is widened to RGB,
// transparency becomes alpha; gamma and colour profiles are not applied.
// Every failure of libpng (a file that is no PNG, damaged, cut short)
// raises EPngError with libpng's reason; ancillary chunks are bounded.
class TPngReader {
public:
    // Reads the signature and the chunks before the pixels.
    explicit TPngReader(TStream& file);
    ~TPngReader();
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    uint32_t Width() const;
    uint32_t Height() const;
    // True for a paletted file (of 1, 2, 4 or 8 bits a pixel).
    bool Indexed() const;

    // Decodes the pixels as Rgba; for an indexed file also its Palette
    // (alpha from its tRNS chunk) and Indices, an index past the palette
    // raising EPngError. Call once.
    TPngPicture ReadPixels();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

}  // namespace gta3
