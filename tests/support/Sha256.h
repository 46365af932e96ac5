// SHA-256 of a byte string, as lowercase hex (to compare with the vectors' manifests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gta3::test {

std::string Sha256Hex(const std::vector<uint8_t>& data);

}  // namespace gta3::test
