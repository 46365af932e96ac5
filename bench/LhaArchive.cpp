/*
 * Wraps an already compressed stream in a one-entry archive, built wholly in memory. The header is
 * filled field by field, with the CRC of the plain data near the end and the byte sum last,
 * because the sum covers the other fields.
 */
#include "LhaArchive.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "ByteOrder.h"

namespace gta3::bench {
namespace {

// Works bit by bit, lowest bit first; the single byte 0x01 gives 0xC0C1, and empty data gives 0.
uint16_t Crc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

}  // namespace

Bytes LhaArchive(std::string_view method, std::string_view name, const Bytes& plain, const Bytes& stream) {
    if (method.size() != 5 || name.size() > kMaxNameLength) {
        throw std::invalid_argument("LHA method or name does not fit a level-0 header");
    }
    Bytes header(22 + name.size() + 2, 0);
    // A six-byte name makes a 30-byte header and stores 28; the longest name allowed stores
    // exactly 255.
    header[0] = static_cast<uint8_t>(header.size() - 2);
    std::copy(method.begin(), method.end(), header.begin() + 2);
    WriteLE32(&header[7], static_cast<uint32_t>(stream.size()));
    WriteLE32(&header[11], static_cast<uint32_t>(plain.size()));
    // The year field counts from 1980, and a fixed stamp keeps the output identical for identical
    // input.
    WriteLE32(&header[15], (uint32_t{46} << 25) | (uint32_t{1} << 21) | (uint32_t{1} << 16));  // 2026-01-01
    header[19] = 0x20;
    header[20] = 0;
    header[21] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 22);
    WriteLE16(&header[22 + name.size()], Crc16(plain));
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

}  // namespace gta3::bench
