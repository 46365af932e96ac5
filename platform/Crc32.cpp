// The journal passes every old byte of a patch run through this. Two ways:
// - x86 processors with carry-less multiplication (PCLMULQDQ) fold 64 bytes
//   at a time into four 128-bit lanes, then the lanes into one and that to
//   32 bits by Barrett reduction (Intel's "Fast CRC Computation for Generic
//   Polynomials Using PCLMULQDQ"; the constants are powers of x modulo the
//   bit-reflected polynomial);
// - elsewhere, and for the last bytes, slicing by eight: table k gives the
//   CRC of a byte followed by k zero bytes, so eight bytes are folded in
//   with eight independent look-ups instead of eight dependent ones.
#include "Crc32.h"

#include <array>

#include "ByteOrder.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GTA3_CRC32_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace gta3 {

namespace {

using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr TCrcTables MakeTables() {
    TCrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (size_t t = 1; t < tables.size(); ++t)
        for (size_t n = 0; n < 256; ++n) tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    return tables;
}
constexpr TCrcTables kTables = MakeTables();

#ifdef GTA3_CRC32_X86
constexpr size_t kFoldMinimum = 64;

bool ProcessorHasClmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ecx & (1u << 1)) != 0 && (ecx & (1u << 19)) != 0;  // PCLMULQDQ, SSE4.1
}

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// `x` carried 128 bits further and `next` added.
__attribute__((target("pclmul,sse4.1"))) __m128i Fold16(__m128i x, __m128i k3k4, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x00), _mm_clmulepi64_si128(x, k3k4, 0x11)), next);
}

// `crc` is the CRC register (inverted) before `data`; `size` is at least
// kFoldMinimum and a multiple of 16. Gives the register after it.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldClmul(const uint8_t* data, size_t size, uint32_t crc) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i lane[4] = {_mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crc))), Load(data + 16),
                       Load(data + 32), Load(data + 48)};
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64)
        for (int i = 0; i < 4; ++i)
            lane[i] = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane[i], k1k2, 0x00),
                                                  _mm_clmulepi64_si128(lane[i], k1k2, 0x11)),
                                    Load(data + 16 * i));
    // Four lanes into one, then whatever 16-byte blocks are left.
    __m128i x = lane[0];
    for (int i = 1; i < 4; ++i) x = Fold16(x, k3k4, lane[i]);
    for (; size >= 16; data += 16, size -= 16) x = Fold16(x, k3k4, Load(data));

    // 128 bits to 64, then Barrett reduction to 32.
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k3k4, 0x10));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}
#endif

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    uint32_t c = ~crc;
#ifdef GTA3_CRC32_X86
    static const bool clmul = ProcessorHasClmul();
    if (clmul && size >= kFoldMinimum) {
        const size_t whole = size & ~size_t{15};
        c = FoldClmul(data, whole, c);
        data += whole;
        size -= whole;
    }
#endif
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t low = ReadLEU32(data) ^ c;
        const uint32_t high = ReadLEU32(data + 4);
        c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
            kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
            kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    for (; size > 0; --size, ++data) c = kTables[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace gta3
