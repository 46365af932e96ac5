// Code lengths and canonical codes for the LH5 coder's static Huffman codes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gta3 {

// Huffman code lengths for `freq`, none longer than `maxLength` (at most
// 16). With fewer than two used symbols all lengths are 0 (such a code is
// sent as a single-symbol code). Ties go to the lower symbol, so the result
// depends on the counts alone.
std::vector<uint8_t> HuffmanLengths(std::span<const uint32_t> freq, int maxLength);

// The canonical codes of `lengths` (shorter codes first, equal lengths in
// symbol order), as the LH5 decoder's table builder assigns them; 0 for an
// absent symbol. The lengths must fill the code space exactly.
std::vector<uint16_t> CanonicalCodes(std::span<const uint8_t> lengths);

}  // namespace gta3
