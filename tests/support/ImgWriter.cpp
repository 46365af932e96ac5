/*
 * Produces a directory file and its archive from one list of entries. Both take their positions
 * from OffsetSectors and LengthSectors, so they agree unless an entry overrides its directory
 * values. Those overrides reach the directory only; the data stays where it really belongs.
 */
#include "ImgWriter.h"

#include <algorithm>
#include <filesystem>

#include "ByteOrder.h"
#include "TempDir.h"

namespace gta3::test {

ImgEntry& ImgWriter::Add(const std::string& name, Bytes data) {
    entries.push_back(ImgEntry{name, std::move(data), std::nullopt, std::nullopt});
    return entries.back();
}

uint32_t ImgWriter::LengthSectors(size_t i) const {
    // Rounds up to whole sectors: 2048 bytes take 1, 2049 take 2, and empty data takes 0, so the
    // next entry then shares its offset.
    return static_cast<uint32_t>((entries[i].data.size() + kSector - 1) / kSector);
}

uint32_t ImgWriter::OffsetSectors(size_t i) const {
    uint32_t offset = firstSector;
    for (size_t k = 0; k < i; ++k) offset += LengthSectors(k);
    return offset;
}

Bytes ImgWriter::BuildDirectory() const {
    Bytes out;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t record[32] = {};
        WriteLE32(record, entries[i].offsetSectors.value_or(OffsetSectors(i)));
        WriteLE32(record + 4, entries[i].lengthSectors.value_or(LengthSectors(i)));
        // Longer names are cut at 24 bytes so as not to run past the record; shorter ones keep the
        // zeros set above.
        std::copy_n(entries[i].name.begin(), std::min<size_t>(entries[i].name.size(), 24), record + 8);
        out.insert(out.end(), record, record + 32);
    }
    out.insert(out.end(), strayDirectoryBytes.begin(), strayDirectoryBytes.end());
    return out;
}

Bytes ImgWriter::BuildArchive() const {
    Bytes out(size_t{firstSector} * kSector, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        out.insert(out.end(), entries[i].data.begin(), entries[i].data.end());
        // Pads to the entry's end: with `firstSector` 1 and 3000 bytes in the first entry, the
        // archive grows to (1 + 2) * 2048 = 6144 bytes.
        out.resize(size_t{OffsetSectors(i) + LengthSectors(i)} * kSector, 0);
    }
    return out;
}

void ImgWriter::WriteTo(const std::string& directoryPath) const {
    WriteFileBytes(directoryPath, BuildDirectory());
    WriteFileBytes(std::filesystem::path(directoryPath).replace_extension(".img"), BuildArchive());
}

}  // namespace gta3::test
