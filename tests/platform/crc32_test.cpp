// CRC-32 of the undo journal's entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Crc32.h"

namespace gta3 {
namespace {

// One bit at a time, as the polynomial defines it.
uint32_t BitwiseCrc32(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

TEST(Crc32, CheckValues) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

// Every length and start address around the eight-, 16- and 64-byte steps,
// whole and cut in two pieces at every third point; and a long run.
TEST(Crc32, MatchesBitwiseInWholeAndInPieces) {
    std::vector<uint8_t> bytes(300);
    uint32_t state = 99;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    for (size_t start = 0; start < 8; ++start)
        for (size_t size = 0; start + size <= bytes.size(); ++size) {
            const uint8_t* data = bytes.data() + start;
            const uint32_t expected = BitwiseCrc32(data, size);
            ASSERT_EQ(Crc32(data, size), expected) << start << "+" << size;
            for (size_t cut = 0; cut <= size; cut += 3)
                ASSERT_EQ(Crc32(data + cut, size - cut, Crc32(data, cut)), expected) << start << "+" << size << "/" << cut;
        }
    std::vector<uint8_t> run(1 << 20);
    for (uint8_t& byte : run) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    EXPECT_EQ(Crc32(run.data() + 3, run.size() - 3), BitwiseCrc32(run.data() + 3, run.size() - 3));
}

}  // namespace
}  // namespace gta3
