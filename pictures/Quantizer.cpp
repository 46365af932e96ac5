/*
 * Reduces an RGBA picture to palette indices through libimagequant and measures how far the result
 * lies from the original. The library's handles sit in unique_ptrs, so a throw at any step frees
 * those already made, in reverse order of creation.
 */
#include "Quantizer.h"

#include <libimagequant.h>

#include <memory>
#include <string>

namespace gta3 {

namespace {

struct TAttrFree {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct TImageFree {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct TResultFree {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

void Check(liq_error error, const char* what) {
    if (error != LIQ_OK) throw EQuantizeError(std::string("libimagequant: ") + what + " failed (error " + std::to_string(error) + ")");
}

}  // namespace

TQuantized Quantize(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool dither) {
    // Widened first, because 65536 x 65536 would wrap to 0 in 32 bits.
    const size_t count = size_t{width} * height;
    if (count == 0 || rgba.size() != count * 4) throw EQuantizeError("The pixels disagree with the picture's size");
    const std::unique_ptr<liq_attr, TAttrFree> attr(liq_attr_create());
    if (!attr) throw EQuantizeError("libimagequant: out of memory");
    Check(liq_set_max_colors(attr.get(), 256), "setting 256 colours");
    // The library reads the caller's pixels in place, so they must stay unchanged while the image
    // lives. The final 0 selects its default gamma.
    const std::unique_ptr<liq_image, TImageFree> image(
        liq_image_create_rgba(attr.get(), rgba.data(), static_cast<int>(width), static_cast<int>(height), 0));
    if (!image) throw EQuantizeError("libimagequant: the picture cannot be taken");
    liq_result* raw = nullptr;
    // On failure this throws before `result` takes ownership, with `raw` still null.
    Check(liq_image_quantize(image.get(), attr.get(), &raw), "quantizing");
    const std::unique_ptr<liq_result, TResultFree> result(raw);
    Check(liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f), "setting the dithering");

    TQuantized out;
    out.Indices.resize(count);
    Check(liq_write_remapped_image(result.get(), image.get(), out.Indices.data(), count), "remapping");
    // Fetched after remapping, which may still adjust the palette. The pointer belongs to
    // `result`, so the entries are copied out.
    const liq_palette* palette = liq_get_palette(result.get());
    out.Palette.assign(1024, 0);
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
        out.Palette[i * 4] = palette->entries[i].r;
        out.Palette[i * 4 + 1] = palette->entries[i].g;
        out.Palette[i * 4 + 2] = palette->entries[i].b;
        out.Palette[i * 4 + 3] = palette->entries[i].a;
    }
    // One channel off by 3 in a two-pixel picture gives 9 / 8 = 1.125. With dithering on, its
    // noise is counted too.
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < 4; ++c) {
            const double d = static_cast<double>(out.Palette[size_t{out.Indices[i]} * 4 + c]) - rgba[i * 4 + c];
            sum += d * d;
        }
    out.MeanSquaredError = sum / double(count * 4);
    return out;
}

}  // namespace gta3
