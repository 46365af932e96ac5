// Expansion throughput of each built-in method (NON, RLE, LZH, LH5): one
// entry holding a fixed corpus of a few MB (text, binary records,
// texture-like pixels) is expanded through TModArchive::ExpandEntryToStream
// into a memory stream. Bytes processed = expanded bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "BenchCorpus.h"
#include "ModArchive.h"
#include "Stream.h"
#include "TempDir.h"

namespace {

using gta3::test::Bytes;

const Bytes& Corpus() {
    static const Bytes corpus = gta3::bench::MakeCorpus(gta3::bench::kCodecBenchRecipe, size_t{3} << 20);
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
