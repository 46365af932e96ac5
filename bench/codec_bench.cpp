// Expansion throughput of each built-in method (NON, RLE, LZH, LH5): one
// entry holding a fixed corpus of a few MB (text, binary records,
// texture-like pixels) is expanded through TModArchive::ExpandEntryToStream
// into a memory stream. Bytes processed = expanded bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "ModArchive.h"
#include "Stream.h"
#include "TempDir.h"

namespace {

using gta3::test::Bytes;

constexpr size_t kPartSize = 1 << 20;  // each of text, binary and pixels

Bytes MakeText(size_t n, std::mt19937& rng) {
    static const char* const kWords[] = {
        "the", "texture", "dictionary", "of", "a", "car", "model", "Liberty", "City", "and",
        "Staunton", "Island", "bridge", "police", "wheel", "door", "window", "headlight", "is",
        "replaced", "by", "with", "alpha", "mask", "mip", "level", "radar", "Portland", "to"};
    Bytes out;
    while (out.size() < n) {
        const std::string word = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), word.begin(), word.end());
        const uint32_t r = rng() % 16;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    out.resize(n);
    return out;
}

// Records of little-endian fields with counters, flags and some noise.
Bytes MakeBinary(size_t n, std::mt19937& rng) {
    Bytes out;
    for (uint32_t record = 0; out.size() < n; ++record) {
        uint8_t fields[32] = {};
        gta3::WriteLE32(fields, record * 2048);
        gta3::WriteLE32(fields + 4, 1 + rng() % 64);
        for (int i = 8; i < 24; ++i) fields[i] = (rng() % 3 == 0) ? static_cast<uint8_t>(rng()) : 0;
        gta3::WriteLE32(fields + 24, record % 7 == 0 ? 0xFFFFFFFFu : record);
        out.insert(out.end(), fields, fields + 32);
    }
    out.resize(n);
    return out;
}

// 32-bit pixels: smooth gradients, noise in the low bits, flat alpha, and
// runs of one colour as a texture's border or mask has.
Bytes MakePixels(size_t n, std::mt19937& rng) {
    Bytes out;
    for (uint32_t p = 0; out.size() < n; ++p) {
        const uint32_t x = p % 256;
        const uint32_t y = p / 256;
        const bool border = x < 16 || (y % 64) < 4;
        out.push_back(border ? 0 : static_cast<uint8_t>((x + y) / 2 + rng() % 3));
        out.push_back(border ? 0 : static_cast<uint8_t>(x ^ (y & 0x30)));
        out.push_back(border ? 0 : static_cast<uint8_t>(y * 3 + (rng() % 8 == 0 ? rng() % 16 : 0)));
        out.push_back(0xFF);
    }
    out.resize(n);
    return out;
}

const Bytes& Corpus() {
    static const Bytes corpus = [] {
        std::mt19937 rng(2001);
        Bytes all = MakeText(kPartSize, rng);
        const Bytes binary = MakeBinary(kPartSize, rng);
        const Bytes pixels = MakePixels(kPartSize, rng);
        all.insert(all.end(), binary.begin(), binary.end());
        all.insert(all.end(), pixels.begin(), pixels.end());
        return all;
    }();
    return corpus;
}

// One archive file per method, written once and kept for the whole run.
class CorpusArchive {
public:
    explicit CorpusArchive(uint8_t method) {
        gta3::test::ArchiveWriter writer;
        writer.Add("corpus", Corpus(), method);
        path_ = dir_.Write("corpus.GTA3_Mod", writer.Build());
    }
    const std::string& Path() const { return path_; }

private:
    gta3::test::TempDir dir_;
    std::string path_;
};

const CorpusArchive& ArchiveFor(uint8_t method) {
    static std::map<uint8_t, std::unique_ptr<CorpusArchive>> archives;
    auto& slot = archives[method];
    if (!slot) slot = std::make_unique<CorpusArchive>(method);
    return *slot;
}

void BM_Expand(benchmark::State& state, uint8_t method) {
    const CorpusArchive& archive = ArchiveFor(method);
    const size_t size = Corpus().size();
    gta3::TModArchive reader;
    for (auto _ : state) {
        gta3::TMemoryStream dest;
        dest.Data().reserve(size);  // measure the method, not the stream's growth
        reader.ExpandEntryToStream(archive.Path(), dest, "corpus");
        if (dest.Size() != static_cast<int64_t>(size)) {
            state.SkipWithError("expanded size differs from the corpus");
            break;
        }
        benchmark::DoNotOptimize(dest.Data().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK_CAPTURE(BM_Expand, NON, uint8_t{0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expand, RLE, uint8_t{1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expand, LZH, uint8_t{2})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Expand, LH5, uint8_t{4})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
