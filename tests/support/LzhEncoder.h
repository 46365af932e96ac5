// Test-only encoder of the LZHUF scheme (adaptive Huffman, 4 KB window).
#pragma once
#include <cstdint>
#include <vector>
namespace gta3::test {
std::vector<uint8_t> EncodeLzh(const std::vector<uint8_t>& plain);
}
