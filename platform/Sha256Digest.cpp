// FIPS 180-4 SHA-256. Whole 64-byte blocks go through one of three
// compression functions: the x86 SHA extensions (SHA-NI: two rounds an
// instruction, about ten times the portable speed) where the processor has
// them and the compiler can target them, else the portable rounds built for
// BMI2 where it has that, else the portable ones. A patch
// run hashes every replacement it writes, so this is on its path.
#include "Sha256Digest.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GTA3_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace gta3 {

namespace {

constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<uint32_t, 8> kInitialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

using TState = std::array<uint32_t, 8>;
using TCompressBlocks = void (*)(TState& h, const uint8_t* data, size_t blocks);

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// One round, the eight working variables passed in the order the round
// sees them: rather than moving each variable one place on after a round,
// the caller names them one place on, so eight rounds pass without a move.
[[gnu::always_inline]] inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                                         uint32_t g, uint32_t& h, uint32_t constantAndWord) {
    const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + constantAndWord;
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}

// The plain rounds, built into each compression function below for an
// instruction set of its own.
[[gnu::always_inline]] inline void CompressBlocksScalar(TState& state, const uint8_t* data, size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = LoadBE32(data + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (size_t i = 0; i < 64; i += 8) {
            Round(a, b, c, d, e, f, g, h, kRoundConstants[i] + w[i]);
            Round(h, a, b, c, d, e, f, g, kRoundConstants[i + 1] + w[i + 1]);
            Round(g, h, a, b, c, d, e, f, kRoundConstants[i + 2] + w[i + 2]);
            Round(f, g, h, a, b, c, d, e, kRoundConstants[i + 3] + w[i + 3]);
            Round(e, f, g, h, a, b, c, d, kRoundConstants[i + 4] + w[i + 4]);
            Round(d, e, f, g, h, a, b, c, kRoundConstants[i + 5] + w[i + 5]);
            Round(c, d, e, f, g, h, a, b, kRoundConstants[i + 6] + w[i + 6]);
            Round(b, c, d, e, f, g, h, a, kRoundConstants[i + 7] + w[i + 7]);
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
}

void CompressBlocksPortable(TState& h, const uint8_t* data, size_t blocks) { CompressBlocksScalar(h, data, blocks); }

#ifdef GTA3_SHA256_X86
// The state lives in two registers as the SHA extensions order it: ABEF and
// CDGH (most significant word first). Each group of four rounds adds the
// round constants to four message words; sha256rnds2 does two rounds with
// the low two, then two more with the high two shuffled down.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressBlocksShaNi(TState& h, const uint8_t* data, size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefSaved = abef, cdghSaved = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        for (int q = 0; q < 16; ++q) {
            const __m128i constants =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[static_cast<size_t>(4 * q)]));
            const __m128i message = _mm_add_epi32(w[q & 3], constants);
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
            // Words 4q+16 .. 4q+19 from words 4q .. 4q+15, in the slot of 4q .. 4q+3.
            if (q < 12) {
                const __m128i w7 = _mm_alignr_epi8(w[(q + 3) & 3], w[(q + 2) & 3], 4);
                w[q & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w[q & 3], w[(q + 1) & 3]), w7),
                                                w[(q + 3) & 3]);
            }
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), hgfe);
}

// The same rounds where BMI2 rotates with one instruction (rorx) that
// leaves its source alone: about half again the speed.
__attribute__((target("bmi2"))) void CompressBlocksBmi2(TState& h, const uint8_t* data, size_t blocks) {
    CompressBlocksScalar(h, data, blocks);
}

bool ProcessorHasBmi2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1u << 8)) != 0;
}

bool ProcessorHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0, sse41 = (ecx & (1u << 19)) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return ssse3 && sse41 && (ebx & (1u << 29)) != 0;
}
#endif

TCompressBlocks Engine(TSha256Engine engine) {
#ifdef GTA3_SHA256_X86
    if (engine == TSha256Engine::ShaExtensions) return CompressBlocksShaNi;
    if (engine == TSha256Engine::Bmi2) return CompressBlocksBmi2;
#else
    (void)engine;
#endif
    return CompressBlocksPortable;
}

TSha256Engine FastestEngine() {
#ifdef GTA3_SHA256_X86
    if (ProcessorHasShaExtensions()) return TSha256Engine::ShaExtensions;
    if (ProcessorHasBmi2()) return TSha256Engine::Bmi2;
#endif
    return TSha256Engine::Portable;
}

}  // namespace

bool Sha256EngineAvailable(TSha256Engine engine) {
    switch (engine) {
    case TSha256Engine::Portable:
        return true;
#ifdef GTA3_SHA256_X86
    case TSha256Engine::Bmi2:
        return ProcessorHasBmi2();
    case TSha256Engine::ShaExtensions:
        return ProcessorHasShaExtensions();
#endif
    default:
        return false;
    }
}

TSha256Digest Sha256With(TSha256Engine engine, const uint8_t* data, size_t size) {
    const TCompressBlocks compress = Engine(engine);
    TState h = kInitialState;
    // Whole blocks straight from the data; the tail and the padding in one or two blocks of their own.
    const size_t whole = size / 64;
    if (whole > 0) compress(h, data, whole);
    uint8_t tail[128] = {};
    const size_t rest = size - whole * 64;
    if (rest > 0) std::memcpy(tail, data + whole * 64, rest);
    tail[rest] = 0x80;
    const size_t tailLength = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (size_t i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    compress(h, tail, tailLength / 64);
    TSha256Digest digest{};
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    return digest;
}

TSha256Digest Sha256(const uint8_t* data, size_t size) {
    static const TSha256Engine fastest = FastestEngine();
    return Sha256With(fastest, data, size);
}

TSha256::TSha256() : state_(kInitialState) {}

void TSha256::Update(const uint8_t* data, size_t size) {
    static const TCompressBlocks compress = Engine(FastestEngine());
    total_ += size;
    if (held_ > 0) {
        const size_t take = std::min(size, sizeof block_ - held_);
        std::memcpy(block_ + held_, data, take);
        held_ += take;
        data += take;
        size -= take;
        if (held_ < sizeof block_) return;
        compress(state_, block_, 1);
        held_ = 0;
    }
    const size_t whole = size / 64;
    if (whole > 0) compress(state_, data, whole);
    held_ = size - whole * 64;
    if (held_ > 0) std::memcpy(block_, data + whole * 64, held_);
}

TSha256Digest TSha256::Finish() {
    static const TCompressBlocks compress = Engine(FastestEngine());
    uint8_t tail[128] = {};
    if (held_ > 0) std::memcpy(tail, block_, held_);
    tail[held_] = 0x80;
    const size_t tailLength = held_ < 56 ? 64 : 128;
    const uint64_t bits = total_ * 8;
    for (size_t i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    compress(state_, tail, tailLength / 64);
    TSha256Digest digest{};
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
}

std::string HexText(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

}  // namespace gta3
