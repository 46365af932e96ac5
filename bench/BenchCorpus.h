// Synthetic data for the expansion benchmarks: English-like text of texture
// and map words, little-endian records, and 32-bit pixels. The generators are
// deterministic for a given recipe, so figures from one run compare with
// figures from another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gta3::bench {

using Bytes = std::vector<uint8_t>;

// The corpus is made in rounds of text, records, pixels and noise, each part
// at most its chunk size, until it has the asked-for size.
struct CorpusRecipe {
    uint32_t seed = 0;
    size_t textChunk = 0;
    size_t recordChunk = 0;
    size_t pixelChunk = 0;
    bool recordTrailer = false;  // records fill their last field (a size or 0x10000)
    bool pixelBorders = false;   // pixels have blank borders and mask rows
    size_t noiseChunk = 0;       // incompressible bytes after each round's pixels
};

// What the LHA comparison scripts code (codec_tool corpus): with stretches
// of incompressible bytes, as a game folder's already compressed files have.
inline constexpr CorpusRecipe kToolRecipe{1998, 300000, 200000, 300000, true, false, 100000};
// What codec_bench expands: one round of 1 MiB per part.
inline constexpr CorpusRecipe kCodecBenchRecipe{2001, size_t{1} << 20, size_t{1} << 20, size_t{1} << 20,
                                                false, true};

Bytes MakeCorpus(const CorpusRecipe& recipe, size_t bytes);

}  // namespace gta3::bench
