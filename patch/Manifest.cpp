/*
 * Expands the mod's "filelist" entry into a size-limited memory stream and turns its bytes, a
 * record count followed by fixed-size records, into rows of the manifest table. Size and count are
 * checked before the first row is added, so a manifest that is too large or too short leaves the
 * table as it was.
 */
#include "Manifest.h"

#include <algorithm>

#include "ByteOrder.h"
#include "LimitedMemoryStream.h"

namespace gta3 {

namespace {

constexpr int kShortTextChars = kShortTextSize - 1;

std::string ShortText(const uint8_t* field) {
    // The first byte is the text's length; it is capped so that a larger value cannot read into
    // the next field.
    const size_t length = std::min<size_t>(field[0], kShortTextChars);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// Appends the records of the manifest expanded into `modStream` (ended by
// `end`) to `manifestTable`.
void ReadManifest(TExpandEnd end, const TLimitedMemoryStream& modStream, TRecordTable& manifestTable) {
    if (end == TExpandEnd::LimitReached)
        throw EManifestError("The manifest is larger than " + std::to_string(kManifestSizeLimit) + " bytes");

    const std::vector<uint8_t>& data = modStream.Data();
    if (data.size() < 4) throw EManifestError("The mod file holds no manifest");
    const int32_t count = ReadLE32(data.data());
    // A zero or negative count is an empty manifest, not an error.
    if (count <= 0) return;
    // Reckoned in 64 bits, as a large count times the record size could wrap in 32. Bytes beyond
    // the last record are ignored.
    const uint64_t needed = 4 + uint64_t{kManifestRecordSize} * static_cast<uint64_t>(count);
    if (data.size() < needed)
        throw EManifestError("The manifest promises " + std::to_string(count) + " records but holds only " +
                             std::to_string((data.size() - 4) / kManifestRecordSize));

    const int arcName = manifestTable.FieldIndex("ArcName"), imgName = manifestTable.FieldIndex("IMGName"),
              txdName = manifestTable.FieldIndex("TXDname"), imageName = manifestTable.FieldIndex("ImageName"),
              bits = manifestTable.FieldIndex("Bits");
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = data.data() + 4 + static_cast<size_t>(i) * kManifestRecordSize;
        manifestTable.AddRecord();
        // The fields lie in the record as IMGName, TXDname, ImageName, ArcName, Bits, so ArcName
        // is read from the fourth place.
        manifestTable.FieldAt(arcName).SetText(ShortText(record + 3 * kShortTextSize));
        manifestTable.FieldAt(imgName).SetText(ShortText(record));
        manifestTable.FieldAt(txdName).SetText(ShortText(record + kShortTextSize));
        manifestTable.FieldAt(imageName).SetText(ShortText(record + 2 * kShortTextSize));
        manifestTable.FieldAt(bits).SetInteger(ReadLE32(record + 4 * kShortTextSize));
        manifestTable.SaveRecord();
    }
}

}  // namespace

void LoadManifest(TModArchive& archive, const std::string& path, TRecordTable& manifestTable) {
    TLimitedMemoryStream modStream(kManifestSizeLimit);
    // The expansion runs as an argument, so modStream, passed by reference, is filled before
    // ReadManifest looks at it.
    ReadManifest(archive.ExpandEntryToStream(path, modStream, "filelist", kManifestSizeLimit), modStream,
                 manifestTable);
}

void LoadManifest(TModArchive& archive, TOpenMod& mod, TRecordTable& manifestTable) {
    TLimitedMemoryStream modStream(kManifestSizeLimit);
    ReadManifest(archive.ExpandEntryToStream(mod, modStream, "filelist", kManifestSizeLimit), modStream,
                 manifestTable);
}

}  // namespace gta3
