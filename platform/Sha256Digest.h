// SHA-256 (FIPS 180-4): the hashes the undo journal keeps of a texture's
// old and new bytes, and the test vectors' file hashes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gta3 {

using TSha256Digest = std::array<uint8_t, 32>;

TSha256Digest Sha256(const uint8_t* data, size_t size);

// The ways of computing it; Sha256() takes the fastest this processor has.
enum class TSha256Engine {
    Portable,
    Bmi2,           // the portable rounds with x86 BMI2 rotates
    ShaExtensions,  // x86 SHA-NI
};
bool Sha256EngineAvailable(TSha256Engine engine);
// Sha256 by `engine`, which must be available.
TSha256Digest Sha256With(TSha256Engine engine, const uint8_t* data, size_t size);

// SHA-256 of bytes given piece by piece, for data read in bounded pieces.
class TSha256 {
public:
    TSha256();
    void Update(const uint8_t* data, size_t size);
    TSha256Digest Finish();

private:
    std::array<uint32_t, 8> state_;
    uint8_t block_[64] = {};
    size_t held_ = 0;  // bytes in block_
    uint64_t total_ = 0;
};

// `size` bytes as lowercase hex, two digits a byte.
std::string HexText(const uint8_t* bytes, size_t size);

}  // namespace gta3
