// Test-only encoder of lh5 streams (static Huffman blocks, 8 KB window).
#pragma once
#include <cstdint>
#include <vector>
namespace gta3::test {
std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>& plain);
}
