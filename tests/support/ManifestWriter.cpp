#include "ManifestWriter.h"

#include <algorithm>

#include "ByteOrder.h"

namespace gta3::test {

namespace {

void AppendShortText(Bytes& out, const std::string& text, std::optional<uint8_t> lengthByte) {
    uint8_t field[41] = {};
    const size_t n = std::min<size_t>(text.size(), 40);
    field[0] = lengthByte.value_or(static_cast<uint8_t>(n));
    std::copy_n(text.begin(), n, field + 1);
    out.insert(out.end(), field, field + 41);
}

}  // namespace

ManifestRecord& ManifestWriter::Add(const std::string& imgName, const std::string& txdName,
                                    const std::string& imageName, const std::string& arcName, int32_t bits) {
    ManifestRecord record;
    record.imgName = imgName;
    record.txdName = txdName;
    record.imageName = imageName;
    record.arcName = arcName;
    record.bits = bits;
    records.push_back(record);
    return records.back();
}

Bytes ManifestWriter::Build() const {
    Bytes out(4);
    WriteLE32(out.data(), static_cast<uint32_t>(count.value_or(static_cast<int32_t>(records.size()))));
    for (const auto& r : records) {
        AppendShortText(out, r.imgName, r.lengthBytes[0]);
        AppendShortText(out, r.txdName, r.lengthBytes[1]);
        AppendShortText(out, r.imageName, r.lengthBytes[2]);
        AppendShortText(out, r.arcName, r.lengthBytes[3]);
        uint8_t bits[4];
        WriteLE32(bits, static_cast<uint32_t>(r.bits));
        out.insert(out.end(), bits, bits + 4);
    }
    return out;
}

void ManifestWriter::AddTo(ArchiveWriter& mod, uint8_t method) const { mod.Add("filelist", Build(), method); }

}  // namespace gta3::test
