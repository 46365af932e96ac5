#include "BenchCorpus.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <string_view>

#include "ByteOrder.h"

namespace gta3::bench {
namespace {

void AppendText(Bytes& out, size_t n, std::mt19937& rng) {
    static constexpr std::string_view kWords[] = {
        "the", "texture", "dictionary", "of", "a", "car", "model", "Liberty", "City", "and",
        "Staunton", "Island", "bridge", "police", "wheel", "door", "window", "headlight", "is",
        "replaced", "by", "with", "alpha", "mask", "mip", "level", "radar", "Portland", "to"};
    const size_t end = out.size() + n;
    while (out.size() < end) {
        const std::string_view word = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), word.begin(), word.end());
        const uint32_t r = rng() % 16;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    out.resize(end);
}

// 32-byte records of little-endian fields:
//    0  4  offset (record * 2048)
//    4  4  count 1..64
//    8 16  flags, a third of them set to noise
//   24  4  record number, 0xFFFFFFFF every 7th record
//   28  4  trailer when asked for: 0x10000, a quarter of them noise; else 0
void AppendRecords(Bytes& out, size_t n, bool trailer, std::mt19937& rng) {
    const size_t end = out.size() + n;
    for (uint32_t record = 0; out.size() < end; ++record) {
        uint8_t fields[32] = {};
        WriteLE32(fields, record * 2048);
        WriteLE32(fields + 4, 1 + rng() % 64);
        for (int i = 8; i < 24; ++i) fields[i] = (rng() % 3 == 0) ? static_cast<uint8_t>(rng()) : 0;
        WriteLE32(fields + 24, record % 7 == 0 ? 0xFFFFFFFFu : record);
        if (trailer) WriteLE32(fields + 28, rng() % 4 == 0 ? static_cast<uint32_t>(rng()) : 0x10000u);
        out.insert(out.end(), fields, fields + 32);
    }
    out.resize(end);
}

// 32-bit pixels in rows of 256: smooth gradients with noise in the low bits
// and flat alpha; with borders, the left 16 columns and 4 rows in every 64
// are black, as a texture's border or mask has.
void AppendPixels(Bytes& out, size_t n, bool borders, std::mt19937& rng) {
    const size_t end = out.size() + n;
    for (uint32_t p = 0; out.size() < end; ++p) {
        const uint32_t x = p % 256;
        const uint32_t y = p / 256;
        const bool blank = borders && (x < 16 || (y % 64) < 4);
        out.push_back(blank ? 0 : static_cast<uint8_t>((x + y) / 2 + rng() % 3));
        out.push_back(blank ? 0 : static_cast<uint8_t>(x ^ (y & 0x30)));
        out.push_back(blank ? 0 : static_cast<uint8_t>(y * 3 + (rng() % 8 == 0 ? rng() % 16 : 0)));
        out.push_back(0xFF);
    }
    out.resize(end);
}

void AppendNoise(Bytes& out, size_t n, std::mt19937& rng) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(rng() >> 24));
}

}  // namespace

Bytes MakeCorpus(const CorpusRecipe& recipe, size_t bytes) {
    std::mt19937 rng(recipe.seed);
    Bytes out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        AppendText(out, std::min(bytes - out.size(), recipe.textChunk), rng);
        AppendRecords(out, std::min(bytes - out.size(), recipe.recordChunk), recipe.recordTrailer, rng);
        AppendPixels(out, std::min(bytes - out.size(), recipe.pixelChunk), recipe.pixelBorders, rng);
        AppendNoise(out, std::min(bytes - out.size(), recipe.noiseChunk), rng);
    }
    return out;
}

}  // namespace gta3::bench
