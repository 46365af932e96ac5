/*
 * Passes the vector's bytes to gta3::Sha256 and turns the digest into text with HexText.
 */
#include "Sha256.h"

#include "Sha256Digest.h"

namespace gta3::test {

std::string Sha256Hex(const std::vector<uint8_t>& data) {
    const TSha256Digest digest = gta3::Sha256(data.data(), data.size());
    return HexText(digest.data(), digest.size());
}

}  // namespace gta3::test
