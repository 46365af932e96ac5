// Pictures back into textures: new pixels encoded into a texture's own
// raster kind, behind its own header, so that the result has the texture's
// width, height, header and byte length (what a mod's record carries). The
// inverse of DecodeTexture (layouts in TextureDecode.h).
//
// Per pixel format:
//   8888            exact (bytes B, G, R, A)
//   888             B, G, R; the fourth byte kept from the texture; alpha dropped
//   1555, 4444      each channel rounded to the nearest value the format
//   565, 555        holds; 1555's alpha is 1 from 128 up; 565 and 555 drop
//                   alpha, 555 keeps each pixel's unused top bit
//   8-bit palette   an indexed picture of at most 256 entries as it is (its
//                   palette, padded with the texture's own later entries);
//                   any other picture of at most 256 colours with those
//                   colours as its palette; else quantized to 256 colours
//                   (Quantizer.h); with a palette of 888 alpha is dropped
// Channels of 5, 6 and 4 bits widened by DecodeTexture come back to the
// same value, so an unedited pixel keeps its bytes.
//
// With dithering, 16-bit formats add an ordered (4x4 Bayer) offset of less
// than half a step before rounding each channel value that the format does
// not hold exactly: colours it holds stay as they are, and an edit does not
// spread into its unedited neighbours (as error diffusion would). Paletted
// pictures are then remapped with the quantizer's Floyd-Steinberg
// dithering.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Exception.h"
#include "PngFile.h"
#include "TextureDecode.h"

namespace gta3 {

// A picture that cannot become the texture: another size, a kind without
// encoder, an indexed picture of more than 256 entries.
GTA3_DECLARE_EXCEPTION(ETextureEncodeError, Exception);

// Why no picture can be encoded into this kind ("" when one can).
std::string EncoderRefusal(const TRasterHeader& header);

struct TEncodeOptions {
    bool Dither = false;
};

struct TEncodedTexture {
    std::vector<uint8_t> Bytes;  // as long as the texture given
    bool AlphaDropped = false;   // the picture had alpha the kind cannot hold
    double QuantizeError = -1;   // mean squared error of quantizing; -1 when not quantized
};

// `texture`: the texture's header, palette, data length and first level
// (and nothing after, or anything: bytes past the first level are kept).
// Raises ETextureEncodeError when `picture` cannot become it.
TEncodedTexture EncodeTexture(std::span<const uint8_t> texture, const TPngPicture& picture,
                              const TEncodeOptions& options);

}  // namespace gta3
