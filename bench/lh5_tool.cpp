// Helper of bench/lh5_vs_peers.sh: makes a corpus, codes it once by the LH5
// method and stores the same stream both as an LHA archive (-lh5-, which
// Debian's lha extracts) and as a mod archive entry, then times our reader.
//
//   lh5_tool corpus OUT MEGABYTES
//   lh5_tool pack CORPUS OUT.lzh OUT.GTA3_Mod
//   lh5_tool expand ARCHIVE REPEAT [OUT]
//       prints the best wall-clock and the best processor time of REPEAT
//       expansions in seconds, and the size;
//       writes the expanded bytes to OUT when given
//   lh5_tool cat ARCHIVE
//       expands to standard output (as `lha -p` and `libdeflate-gunzip -c` do)
//
// LHA level-0 header, as written here (little-endian):
//    0  1  header size, counted from offset 2 to the end of the header
//    1  1  sum of the header bytes from offset 2, modulo 256
//    2  5  method "-lh5-"
//    7  4  compressed size
//   11  4  original size
//   15  4  MS-DOS date and time
//   19  1  file attribute (0x20)
//   20  1  header level (0)
//   21  1  name length n
//   22  n  name
// 22+n  2  CRC-16 (polynomial 0xA001, reflected, start 0) of the original data
// then the compressed data; a 0 byte ends the archive.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ByteOrder.h"
#include "Lh5Encoder.h"
#include "ModArchive.h"
#include "Stream.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kEntryName = "corpus.bin";

void AppendText(Bytes& out, size_t n, std::mt19937& rng) {
    static const char* const kWords[] = {
        "the", "texture", "dictionary", "of", "a", "car", "model", "Liberty", "City", "and",
        "Staunton", "Island", "bridge", "police", "wheel", "door", "window", "headlight", "is",
        "replaced", "by", "with", "alpha", "mask", "mip", "level", "radar", "Portland", "to"};
    const size_t end = out.size() + n;
    while (out.size() < end) {
        const std::string word = kWords[rng() % std::size(kWords)];
        out.insert(out.end(), word.begin(), word.end());
        const uint32_t r = rng() % 16;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    out.resize(end);
}

// Records of little-endian fields with counters, flags and some noise.
void AppendBinary(Bytes& out, size_t n, std::mt19937& rng) {
    const size_t end = out.size() + n;
    for (uint32_t record = 0; out.size() < end; ++record) {
        uint8_t fields[32] = {};
        gta3::WriteLE32(fields, record * 2048);
        gta3::WriteLE32(fields + 4, 1 + rng() % 64);
        for (int i = 8; i < 24; ++i) fields[i] = (rng() % 3 == 0) ? static_cast<uint8_t>(rng()) : 0;
        gta3::WriteLE32(fields + 24, record % 7 == 0 ? 0xFFFFFFFFu : record);
        gta3::WriteLE32(fields + 28, rng() % 4 == 0 ? static_cast<uint32_t>(rng()) : 0x10000u);
        out.insert(out.end(), fields, fields + 32);
    }
    out.resize(end);
}

// 32-bit pixels of smooth gradients with noise in the low bits.
void AppendPixels(Bytes& out, size_t n, std::mt19937& rng) {
    const size_t end = out.size() + n;
    for (uint32_t p = 0; out.size() < end; ++p) {
        const uint32_t x = p % 256;
        const uint32_t y = p / 256;
        out.push_back(static_cast<uint8_t>((x + y) / 2 + rng() % 3));
        out.push_back(static_cast<uint8_t>(x ^ (y & 0x30)));
        out.push_back(static_cast<uint8_t>(y * 3 + (rng() % 8 == 0 ? rng() % 16 : 0)));
        out.push_back(0xFF);
    }
    out.resize(end);
}

Bytes MakeCorpus(size_t bytes) {
    std::mt19937 rng(1998);
    Bytes out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        AppendText(out, std::min<size_t>(bytes - out.size(), 300000), rng);
        AppendBinary(out, std::min<size_t>(bytes - out.size(), 200000), rng);
        AppendPixels(out, std::min<size_t>(bytes - out.size(), 300000), rng);
    }
    return out;
}

uint16_t Crc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

Bytes LhaArchive(const Bytes& plain, const Bytes& stream) {
    const std::string name = kEntryName;
    Bytes header(22 + name.size() + 2, 0);
    header[0] = static_cast<uint8_t>(header.size() - 2);
    std::copy_n("-lh5-", 5, header.begin() + 2);
    gta3::WriteLE32(&header[7], static_cast<uint32_t>(stream.size()));
    gta3::WriteLE32(&header[11], static_cast<uint32_t>(plain.size()));
    gta3::WriteLE32(&header[15], (uint32_t{46} << 25) | (uint32_t{1} << 21) | (uint32_t{1} << 16));  // 2026-01-01
    header[19] = 0x20;
    header[20] = 0;
    header[21] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 22);
    gta3::WriteLE16(&header[22 + name.size()], Crc16(plain));
    uint8_t sum = 0;
    for (size_t i = 2; i < header.size(); ++i) sum = static_cast<uint8_t>(sum + header[i]);
    header[1] = sum;

    Bytes out;
    out.reserve(header.size() + stream.size() + 1);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), stream.begin(), stream.end());
    out.push_back(0);
    return out;
}

int Corpus(const std::string& out, double megabytes) {
    gta3::test::WriteFileBytes(out, MakeCorpus(static_cast<size_t>(megabytes * 1048576)));
    return 0;
}

int Pack(const std::string& corpusPath, const std::string& lhaPath, const std::string& modPath) {
    const Bytes plain = gta3::test::ReadFileBytes(corpusPath);
    const Bytes stream = gta3::test::EncodeLh5(plain);
    gta3::test::WriteFileBytes(lhaPath, LhaArchive(plain, stream));

    gta3::test::ArchiveWriter writer;
    writer.methodId = "LH5";
    gta3::test::ArchiveEntry entry;
    entry.name = kEntryName;
    entry.stored = stream;
    entry.method = 4;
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

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "corpus") return Corpus(args[1], std::atof(args[2].c_str()));
        if (args.size() == 4 && args[0] == "pack") return Pack(args[1], args[2], args[3]);
        if ((args.size() == 3 || args.size() == 4) && args[0] == "expand") {
            return Expand(args[1], std::max(1, std::atoi(args[2].c_str())), args.size() == 4 ? args[3] : "");
        }
        if (args.size() == 2 && args[0] == "cat") return Cat(args[1]);
        std::fprintf(stderr,
                     "usage: lh5_tool corpus OUT MB | pack CORPUS OUT.lzh OUT.GTA3_Mod | expand ARCHIVE REPEAT [OUT]"
                     " | cat ARCHIVE\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lh5_tool: %s\n", e.what());
        return 1;
    }
}
