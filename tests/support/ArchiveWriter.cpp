/*
 * Lays out a mod archive in memory: a 21-byte file header, then for each entry a 25-byte header,
 * its name and its stored bytes, in the order of adding. Coding happens when an entry is added,
 * but headers, checksums and enciphering wait for Build, so fields and the key may still be
 * changed in between. Building leaves the entries as they were, and WriteTo saves what Build
 * returns.
 */
#include "ArchiveWriter.h"

#include <fstream>
#include <stdexcept>

#include "ByteOrder.h"
#include "MethodTable.h"

namespace gta3::test {

uint32_t ByteSum(const Bytes& data) {
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    return sum;
}

Bytes Encode(const Bytes& plain, uint8_t method) {
    const TMethod* coder = MethodByNumber(method);
    if (coder == nullptr || coder->Encode == nullptr) throw std::invalid_argument("no encoder for this method");
    return coder->Encode(plain);
}

ArchiveEntry& ArchiveWriter::Add(const std::string& name, const Bytes& plain, uint8_t method,
                                 int32_t locked) {
    ArchiveEntry entry;
    entry.name = name;
    entry.plain = plain;
    entry.stored = Encode(plain, method);
    entry.method = method;
    entry.expandedSize = static_cast<int32_t>(plain.size());
    entry.locked = locked;
    return AddRaw(std::move(entry));
}

ArchiveEntry& ArchiveWriter::AddRaw(ArchiveEntry entry) {
    // The returned reference points into the vector, so a later addition may leave it dangling;
    // change the entry before adding another.
    entries.push_back(std::move(entry));
    return entries.back();
}

Bytes ArchiveWriter::Build() const {
    Bytes out(21, 0);
    for (size_t i = 0; i < 5 && i < magic.size(); ++i) out[i] = static_cast<uint8_t>(magic[i]);
    for (size_t i = 0; i < 3 && i < methodId.size(); ++i) out[5 + i] = static_cast<uint8_t>(methodId[i]);
    int32_t total = 0;
    // Added as unsigned so that absurd sizes in a damaged entry wrap around instead of overflowing
    // a signed integer.
    for (const auto& e : entries) total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(e.expandedSize));
    WriteLE32(&out[8], static_cast<uint32_t>(totalExpandedSize.value_or(total)));
    out[12] = archiveType;
    WriteLE32(&out[17], key > 0 ? 2u : 0u);

    for (const auto& e : entries) {
        uint8_t header[25] = {};
        // An overriding length changes this field alone; the whole name is still written after the
        // header.
        WriteLE16(header, static_cast<uint16_t>(e.nameLength.value_or(static_cast<int16_t>(e.name.size()))));
        WriteLE32(header + 8, static_cast<uint32_t>(e.expandedSize));
        WriteLE32(header + 12, static_cast<uint32_t>(e.compressedSize.value_or(static_cast<int32_t>(e.stored.size()))));
        header[16] = e.method;
        uint32_t checksum = ByteSum(e.plain);
        // Any positive `locked` adds the key to the sum, while only 2 also enciphers the bytes
        // below.
        if (e.locked > 0) checksum += static_cast<uint32_t>(key);
        WriteLE32(header + 17, e.checksum ? static_cast<uint32_t>(*e.checksum) : checksum);
        WriteLE32(header + 21, static_cast<uint32_t>(e.locked));
        out.insert(out.end(), header, header + 25);
        out.insert(out.end(), e.name.begin(), e.name.end());
        Bytes stored = e.stored;
        if (e.locked == 2 && key != 0) {
            const auto k = static_cast<uint32_t>(key);
            // The key's four bytes are used in turn, lowest first: key 0x01020304 gives 04, 03,
            // 02, 01, then 04 again.
            for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= static_cast<uint8_t>(k >> (8 * (i % 4)));
        }
        out.insert(out.end(), stored.begin(), stored.end());
    }
    return out;
}

void ArchiveWriter::WriteTo(const std::string& path) const {
    const Bytes data = Build();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace gta3::test
