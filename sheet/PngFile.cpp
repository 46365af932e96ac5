/*
 * Converts between pixel buffers and PNG files through two separate libpng interfaces. Writing
 * checks the buffer sizes, then uses the simplified one to encode in memory. Reading uses the
 * classic one: the TPngReader constructor takes in everything before the pixels, and ReadPixels
 * then decodes the rows once, using the same libpng state. Errors inside libpng leave their text
 * in the reader's state and jump back to ReadInfo or ReadRows, whose false result the reader turns
 * into EPngError.
 */
#include "PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gta3 {

namespace {

// libpng's simplified writer state, freed on every path.
class TPngImage {
public:
    TPngImage(uint32_t width, uint32_t height, uint32_t format) {
        image_.version = PNG_IMAGE_VERSION;
        image_.width = width;
        image_.height = height;
        image_.format = format;
    }
    ~TPngImage() { png_image_free(&image_); }
    TPngImage(const TPngImage&) = delete;
    TPngImage& operator=(const TPngImage&) = delete;

    png_image& Get() { return image_; }

private:
    png_image image_{};
};

std::string SizeText(uint64_t width, uint64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

std::vector<uint8_t> Encode(TPngImage& image, const void* pixels, const void* colormap) {
    // The encoded file is never longer than this bound, so one pass suffices.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image.Get());
    std::vector<uint8_t> encoded(size);
    // On entry size is the buffer's capacity, on return the length written, to which the vector is
    // then cut. The second 0 is the row stride, meaning rows packed without gaps.
    if (!png_image_write_to_memory(&image.Get(), encoded.data(), &size, 0, pixels, 0, colormap))
        throw EPngError(std::string("libpng: ") + image.Get().message);
    encoded.resize(size);
    return encoded;
}

// Ancillary chunks (text, profiles) may not ask for more than this at once.
constexpr png_alloc_size_t kChunkMemoryLimit = 8 << 20;

}  // namespace

void WritePng(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    // Dividing the buffer's length avoids a product of width and height. For 2x2 pixels, 16 bytes
    // give 4 pixels, 4 % 2 is 0 and 4 / 2 is the height. The zero tests come first in the
    // condition, so the remainder is never taken by 0.
    const uint64_t pixels = rgba.size() / 4;
    const bool fits =
        width > 0 && height > 0 && rgba.size() % 4 == 0 && pixels % width == 0 && pixels / width == height;
    if (!fits)
        throw EPngError("A picture of " + SizeText(width, height) + " pixels cannot hold " +
                        std::to_string(rgba.size()) + " bytes");
    TPngImage image(width, height, PNG_FORMAT_RGBA);
    // Encoding is finished before the file is created, so a picture that libpng refuses leaves an
    // existing file at this path untouched.
    const std::vector<uint8_t> encoded = Encode(image, rgba.data(), nullptr);
    TFileStream file(path, TFileMode::Create);
    file.WriteBuffer(encoded.data(), static_cast<int64_t>(encoded.size()));
}

std::vector<uint8_t> EncodePicture(const TPngPicture& picture) {
    // Widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0.
    const uint64_t count = uint64_t{picture.Width} * picture.Height;
    const std::vector<uint8_t>& pixels = picture.Indexed ? picture.Indices : picture.Rgba;
    if (count == 0 || pixels.size() != count * (picture.Indexed ? 1 : 4))
        throw EPngError("A picture of " + SizeText(picture.Width, picture.Height) + " pixels cannot hold " +
                        std::to_string(pixels.size()) + " bytes");
    if (picture.Indexed && (picture.Palette.empty() || picture.Palette.size() > 1024 || picture.Palette.size() % 4))
        throw EPngError("A palette of " + std::to_string(picture.Palette.size()) + " bytes is not 1 to 256 entries");
    if (!picture.Indexed) {
        TPngImage image(picture.Width, picture.Height, picture.Opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA);
        image.Get().flags = PNG_IMAGE_FLAG_FAST;
        if (!picture.Opaque) return Encode(image, pixels.data(), nullptr);
        std::vector<uint8_t> rgb(count * 3);
        // Copies the first three of each four bytes, dropping alpha: two pixels shrink from 8
        // bytes to 6.
        for (uint64_t i = 0; i < count; ++i) std::memcpy(&rgb[i * 3], &pixels[i * 4], 3);
        return Encode(image, rgb.data(), nullptr);
    }
    // The palette goes out entry for entry, in its order: an unedited
    // picture maps back to the same indices and palette.
    TPngImage image(picture.Width, picture.Height, picture.Opaque ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGBA_COLORMAP);
    image.Get().flags = PNG_IMAGE_FLAG_FAST;
    const size_t entries = picture.Palette.size() / 4;
    image.Get().colormap_entries = static_cast<png_uint_32>(entries);
    // Checked before either way of encoding below. With 3 entries the indices 0 to 2 pass and 3
    // raises.
    for (uint8_t index : pixels)
        if (index >= entries) throw EPngError("A pixel's index " + std::to_string(index) + " lies past the palette");
    if (!picture.Opaque) return Encode(image, pixels.data(), picture.Palette.data());
    std::vector<uint8_t> rgb(entries * 3);
    // The colour map must match the format chosen above: three bytes an entry when opaque, four
    // otherwise.
    for (size_t i = 0; i < entries; ++i) std::memcpy(&rgb[i * 3], &picture.Palette[i * 4], 3);
    return Encode(image, pixels.data(), rgb.data());
}

// libpng reports errors by longjmp to the setjmp of the call that began
// them. Every call into it below sits in a function whose locals are plain
// values set before its setjmp, so the jump skips no destructor; the error
// is then raised as an exception from there.
struct TPngReader::TState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    TStream* file = nullptr;
    // libpng keeps a pointer to this buffer and OnError writes into it, so its size must agree
    // with the 256 given there.
    char message[256] = "";
    bool pixelsRead = false;
};

namespace {

// libpng requires that an error handler does not return. The text is saved first, cut to fit the
// buffer, because it may not outlive the jump.
void OnError(png_structp png, png_const_charp text) {
    auto* message = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(message, 256, "%s", text != nullptr ? text : "unknown error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng's read callback has no way to report a count, so anything but the full `count` must end
// in png_error. If 5 of 8 bytes arrive, the file is cut short.
void ReadFromStream(png_structp png, png_bytep data, size_t count) {
    auto* file = static_cast<TStream*>(png_get_io_ptr(png));
    int64_t got = -1;
    try {
        got = file->Read(data, static_cast<int64_t>(count));
    } catch (...) {
        // An exception must not travel through libpng's C frames. It is only noted here and
        // reported after the handler has ended, since a longjmp out of a catch block would skip
        // the exception's cleanup.
        got = -1;
    }
    if (got < 0) png_error(png, "the file cannot be read");
    if (static_cast<size_t>(got) != count) png_error(png, "the file is cut short");
}

// Reads the chunks before the pixels; false on a libpng error.
bool ReadInfo(png_structp png, png_infop info) {
    // setjmp gives 0 when called directly; an error in png_read_info comes back here with 1, and
    // the function returns false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// Sets the transforms to 8-bit RGBA (indices kept one a byte when
// `indexed`) and reads every row; false on a libpng error.
bool ReadRows(png_structp png, png_infop info, bool indexed, png_bytepp rows, size_t rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (indexed) {
        // Spreads pixels of 1, 2 or 4 bits to a byte each without scaling them, so that they
        // remain palette indices.
        png_set_packing(png);
    } else {
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        // Adds an opaque alpha only where the pixels have none after the expansion above, which
        // has already turned transparency information into alpha.
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // The transforms must all be set before this call, which works out the row length they lead
    // to.
    png_read_update_info(png, info);
    // The row pointers lie rowBytes apart in one buffer, so a longer row would run into the next
    // one or past the end. The error jumps to the setjmp above.
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row length after conversion");
    png_read_image(png, rows);
    return true;
}

}  // namespace

// The destructor does not run when a constructor throws, so each failure after png is created
// destroys the libpng structures itself before raising.
TPngReader::TPngReader(TStream& file) : state_(std::make_unique<TState>()) {
    state_->file = &file;
    state_->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state_->message, OnError, OnWarning);
    if (state_->png == nullptr) throw EPngError("libpng: cannot start reading");
    state_->info = png_create_info_struct(state_->png);
    if (state_->info == nullptr) {
        png_destroy_read_struct(&state_->png, nullptr, nullptr);
        throw EPngError("libpng: cannot start reading");
    }
    png_set_read_fn(state_->png, &file, ReadFromStream);
    png_set_chunk_malloc_max(state_->png, kChunkMemoryLimit);
    // The size is checked by the caller; this bounds what libpng itself
    // accepts from the header.
    png_set_user_limits(state_->png, 65535, 65535);
    if (!ReadInfo(state_->png, state_->info)) {
        const std::string reason = state_->message;
        png_destroy_read_struct(&state_->png, &state_->info, nullptr);
        throw EPngError("libpng: " + reason);
    }
}

TPngReader::~TPngReader() {
    if (state_->png != nullptr) png_destroy_read_struct(&state_->png, &state_->info, nullptr);
}

uint32_t TPngReader::Width() const { return png_get_image_width(state_->png, state_->info); }
uint32_t TPngReader::Height() const { return png_get_image_height(state_->png, state_->info); }
bool TPngReader::Indexed() const { return png_get_color_type(state_->png, state_->info) == PNG_COLOR_TYPE_PALETTE; }

TPngPicture TPngReader::ReadPixels() {
    if (state_->pixelsRead) throw EPngError("The pixels were read already");
    // Set before decoding, so that a failed attempt cannot be repeated on a libpng state left
    // halfway.
    state_->pixelsRead = true;
    TPngPicture picture;
    picture.Width = Width();
    picture.Height = Height();
    // Taken before ReadRows, whose transforms can change the colour type that libpng reports.
    picture.Indexed = Indexed();
    const size_t count = size_t{picture.Width} * picture.Height;
    const size_t rowBytes = size_t{picture.Width} * (picture.Indexed ? 1 : 4);
    std::vector<uint8_t> pixels(count * (picture.Indexed ? 1 : 4));
    std::vector<png_bytep> rows(picture.Height);
    // Rows share one buffer: an RGBA picture 3 pixels wide has rows of 12 bytes, so row 2 starts
    // at byte 24.
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * rowBytes;
    if (!ReadRows(state_->png, state_->info, picture.Indexed, rows.data(), rowBytes))
        throw EPngError(std::string("libpng: ") + state_->message);
    if (!picture.Indexed) {
        picture.Rgba = std::move(pixels);
        return picture;
    }

    png_colorp colours = nullptr;
    int entries = 0;
    png_get_PLTE(state_->png, state_->info, &colours, &entries);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_get_tRNS(state_->png, state_->info, &alphas, &alphaCount, nullptr);
    picture.Palette.resize(static_cast<size_t>(entries) * 4);
    for (int i = 0; i < entries; ++i) {
        uint8_t* entry = &picture.Palette[static_cast<size_t>(i) * 4];
        entry[0] = colours[i].red;
        entry[1] = colours[i].green;
        entry[2] = colours[i].blue;
        // tRNS may list fewer entries than the palette: with 4 colours and 2 alphas, entries 2 and
        // 3 become opaque.
        entry[3] = i < alphaCount ? alphas[i] : 255;
    }
    picture.Rgba.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // Stops an index past the palette before the copy below would read beyond it.
        if (pixels[i] >= entries)
            throw EPngError("A pixel's index " + std::to_string(pixels[i]) + " lies past the palette of " +
                            std::to_string(entries) + " entries");
        std::memcpy(&picture.Rgba[i * 4], &picture.Palette[size_t{pixels[i]} * 4], 4);
    }
    // Moved only now, because the loop above still reads the indices.
    picture.Indices = std::move(pixels);
    return picture;
}

}  // namespace gta3
