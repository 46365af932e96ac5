// Helper of the LHA comparison scripts (lzh_vs_lhasa.sh, lh5_vs_peers.sh):
// makes a corpus, codes it once by an LHA-compatible method and stores the
// same stream both as an LHA archive (which Debian's lha extracts) and as a
// mod archive entry, then times our reader.
//
//   codec_tool corpus OUT MEGABYTES
//   codec_tool pack METHOD CORPUS OUT.lzh OUT.GTA3_Mod
//       METHOD lzh (mod method 2, LHA -lh1-) or lh5 (mod method 4, LHA -lh5-)
//   codec_tool expand ARCHIVE REPEAT [OUT]
//       prints the best wall-clock and the best processor time of REPEAT
//       expansions in seconds, and the size;
//       writes the expanded bytes to OUT when given
//   codec_tool cat ARCHIVE
//       expands to standard output (as `lha -p` and `libdeflate-gunzip -c` do)
//   codec_tool sink ARCHIVE REPEAT
//       prints the best processor time of REPEAT expansions that keep
//       nothing of their output (the decoder alone, in one process)
//   codec_tool count CORPUS REPEAT
//       parses the corpus into LZH symbols as the coder does, then counts
//       them through the adaptive model alone (no bits, no decoding),
//       REPEAT times from a fresh model; prints the best processor time in
//       seconds and the number of symbols. This is the part of LZH
//       expansion no decoding trick removes.
//   codec_tool count-two CORPUS REPEAT
//       the same, the corpus's two halves counted by two models in turn,
//       symbol by symbol
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "BenchCorpus.h"
#include "Encoders.h"
#include "LhaArchive.h"
#include "LzhModel.h"
#include "MethodTable.h"
#include "ModArchive.h"
#include "Stream.h"
#include "TempDir.h"

namespace {

using gta3::bench::Bytes;
constexpr const char* kEntryName = "corpus.bin";

// A method both formats know: the mod archive's method and its LHA header id.
struct SharedMethod {
    const gta3::TMethod* mod;
    const char* lhaId;
};

SharedMethod FindMethod(const std::string& name) {
    const gta3::TMethod* method = gta3::MethodByName(name);
    if (method != nullptr && method->Number == gta3::kMethodLzh) return {method, "-lh1-"};
    if (method != nullptr && method->Number == gta3::kMethodLh5) return {method, "-lh5-"};
    throw std::invalid_argument("unknown method " + name + " (lzh or lh5)");
}

int Corpus(const std::string& out, double megabytes) {
    const auto bytes = static_cast<size_t>(megabytes * 1048576);
    gta3::test::WriteFileBytes(out, gta3::bench::MakeCorpus(gta3::bench::kToolRecipe, bytes));
    return 0;
}

int Pack(const SharedMethod& method, const std::string& corpusPath, const std::string& lhaPath,
         const std::string& modPath) {
    const Bytes plain = gta3::test::ReadFileBytes(corpusPath);
    const Bytes stream = method.mod->Encode(plain);
    gta3::test::WriteFileBytes(lhaPath, gta3::bench::LhaArchive(method.lhaId, kEntryName, plain, stream));

    gta3::test::ArchiveWriter writer;
    writer.methodId = std::string(method.mod->Id);
    gta3::test::ArchiveEntry entry;
    entry.name = kEntryName;
    entry.stored = stream;
    entry.method = method.mod->Number;
    entry.expandedSize = static_cast<int32_t>(plain.size());
    entry.plain = plain;
    writer.AddRaw(std::move(entry));
    writer.WriteTo(modPath);
    std::printf("%zu bytes coded into %zu (%.1f%%)\n", plain.size(), stream.size(),
                100.0 * static_cast<double>(stream.size()) / static_cast<double>(plain.size()));
    return 0;
}

int Expand(const std::string& modPath, int repeat, const std::string& outPath) {
    double bestWall = 1e30;
    double bestCpu = 1e30;
    Bytes expanded;
    for (int i = 0; i < repeat; ++i) {
        gta3::TModArchive archive;
        gta3::TMemoryStream dest;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        archive.ExpandEntryToStream(modPath, dest, kEntryName);
        const std::clock_t cpuEnd = std::clock();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        bestWall = std::min(bestWall, took.count());
        bestCpu = std::min(bestCpu, static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC);
        expanded = std::move(dest.Data());
    }
    if (!outPath.empty()) gta3::test::WriteFileBytes(outPath, expanded);
    std::printf("%.6f %.6f %zu\n", bestWall, bestCpu, expanded.size());
    return 0;
}

// Standard output as a destination stream.
class StdoutStream final : public gta3::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), stdout));
    }
    int64_t Seek(int64_t, gta3::TSeekOrigin) override { return 0; }
};

int Cat(const std::string& modPath) {
    gta3::TModArchive archive;
    StdoutStream dest;
    archive.ExpandEntryToStream(modPath, dest, kEntryName);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// A destination that keeps nothing.
class SinkStream final : public gta3::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override { return count; }
    int64_t Seek(int64_t, gta3::TSeekOrigin) override { return 0; }
};

int Sink(const std::string& modPath, int repeat) {
    double bestCpu = 1e30;
    for (int i = 0; i < repeat; ++i) {
        gta3::TModArchive archive;
        SinkStream dest;
        const std::clock_t cpuStart = std::clock();
        archive.ExpandEntryToStream(modPath, dest, kEntryName);
        bestCpu = std::min(bestCpu, static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
    }
    std::printf("%.6f\n", bestCpu);
    return 0;
}

int Count(const std::string& corpusPath, int repeat) {
    const Bytes plain = gta3::test::ReadFileBytes(corpusPath);
    const std::vector<gta3::TLzhToken> tokens = gta3::ParseLzh(plain);
    double bestCpu = 1e30;
    for (int r = 0; r < repeat; ++r) {
        const auto model = std::make_unique<gta3::TLzhModel>();
        const std::clock_t cpuStart = std::clock();
        for (const gta3::TLzhToken& token : tokens) model->LzhUpdateSymbol(token.Symbol);
        const std::clock_t cpuEnd = std::clock();
        bestCpu = std::min(bestCpu, static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC);
    }
    std::printf("%.6f %zu\n", bestCpu, tokens.size());
    return 0;
}

// The same symbols, the corpus's two halves counted by two models in turn,
// symbol by symbol: when this takes as long as one model counting them all,
// the count is not waiting on loads that other work could fill.
int CountTwo(const std::string& corpusPath, int repeat) {
    const Bytes plain = gta3::test::ReadFileBytes(corpusPath);
    const std::vector<gta3::TLzhToken> tokens = gta3::ParseLzh(plain);
    const std::size_t half = tokens.size() / 2;
    double bestCpu = 1e30;
    for (int r = 0; r < repeat; ++r) {
        const auto first = std::make_unique<gta3::TLzhModel>();
        const auto second = std::make_unique<gta3::TLzhModel>();
        const std::clock_t cpuStart = std::clock();
        for (std::size_t i = 0; i < half; ++i) {
            first->LzhUpdateSymbol(tokens[i].Symbol);
            second->LzhUpdateSymbol(tokens[half + i].Symbol);
        }
        const std::clock_t cpuEnd = std::clock();
        bestCpu = std::min(bestCpu, static_cast<double>(cpuEnd - cpuStart) / CLOCKS_PER_SEC);
    }
    std::printf("%.6f %zu\n", bestCpu, 2 * half);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "corpus") return Corpus(args[1], std::atof(args[2].c_str()));
        if (args.size() == 5 && args[0] == "pack") return Pack(FindMethod(args[1]), args[2], args[3], args[4]);
        if ((args.size() == 3 || args.size() == 4) && args[0] == "expand") {
            return Expand(args[1], std::max(1, std::atoi(args[2].c_str())), args.size() == 4 ? args[3] : "");
        }
        if (args.size() == 2 && args[0] == "cat") return Cat(args[1]);
        if (args.size() == 3 && args[0] == "sink") return Sink(args[1], std::max(1, std::atoi(args[2].c_str())));
        if (args.size() == 3 && args[0] == "count") return Count(args[1], std::max(1, std::atoi(args[2].c_str())));
        if (args.size() == 3 && args[0] == "count-two") return CountTwo(args[1], std::max(1, std::atoi(args[2].c_str())));
        std::fprintf(stderr,
                     "usage: codec_tool corpus OUT MB | pack lzh|lh5 CORPUS OUT.lzh OUT.GTA3_Mod"
                      " | expand ARCHIVE REPEAT [OUT] | cat ARCHIVE | sink ARCHIVE REPEAT | count CORPUS REPEAT"
                     " | count-two CORPUS REPEAT\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "codec_tool: %s\n", e.what());
        return 1;
    }
}
