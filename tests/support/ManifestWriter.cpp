/*
 * Collects manifest records and turns them into bytes. Build lets ManifestBytes lay out the rows,
 * then overwrites the count and length bytes a test has set, leaving all else untouched.
 */
#include "ManifestWriter.h"

#include "ByteOrder.h"
#include "Manifest.h"

namespace gta3::test {

ManifestRecord& ManifestWriter::Add(const std::string& imgName, const std::string& txdName,
                                    const std::string& imageName, const std::string& arcName, int32_t bits) {
    ManifestRecord record;
    record.imgName = imgName;
    record.txdName = txdName;
    record.imageName = imageName;
    record.arcName = arcName;
    record.bits = bits;
    records.push_back(record);
    // Lets the caller set lengthBytes on the stored record. The next Add may move the vector's
    // storage and leave this reference dangling.
    return records.back();
}

Bytes ManifestWriter::Build() const {
    std::vector<TManifestRow> rows;
    for (const auto& r : records) rows.push_back({r.imgName, r.txdName, r.imageName, r.arcName, r.bits});
    Bytes out = ManifestBytes(rows);
    // What the real writer cannot write: another count, other length bytes.
    if (count) WriteLE32(out.data(), static_cast<uint32_t>(*count));
    // Records start after the four count bytes, and each text field begins with its length byte.
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t field = 0; field < 4; ++field)
            if (const auto lengthByte = records[i].lengthBytes[field])
                out[4 + i * kManifestRecordSize + field * kShortTextSize] = *lengthByte;
    return out;
}

void ManifestWriter::AddTo(ArchiveWriter& mod, uint8_t method) const { mod.Add("filelist", Build(), method); }

}  // namespace gta3::test
