/*
 * Converts a mod's manifest between its stored bytes and table rows. The layout is a little-endian
 * 32-bit record count, then fixed-size records of four short texts and a 32-bit value. Both
 * LoadManifest overloads expand the "filelist" entry into a size-limited memory stream and hand it
 * to ReadManifest, which checks the size and count before it adds a row. ManifestBytes writes the
 * same layout, so the field order must change in both directions together.
 */
#include "Manifest.h"

#include <algorithm>

#include "ByteOrder.h"
#include "LimitedMemoryStream.h"

namespace gta3 {

namespace {

constexpr int kShortTextChars = kShortTextSize - 1;

// The first byte gives the length; a value above kShortTextChars is cut to it, so the read stays
// inside the field.
std::string ShortText(const uint8_t* field) {
    const size_t length = std::min<size_t>(field[0], kShortTextChars);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// Takes kShortTextSize bytes whatever the text: "abc" becomes 3, its letters, then kShortTextChars
// - 3 zeros. Longer text is cut without an error.
void PutShortText(std::vector<uint8_t>& out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), kShortTextChars);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), kShortTextChars - n, 0);
}

// Appends the records of the manifest expanded into `modStream` (ended by
// `end`) to `manifestTable`.
void ReadManifest(TExpandEnd end, const TLimitedMemoryStream& modStream, TRecordTable& manifestTable) {
    if (end == TExpandEnd::LimitReached)
        throw EManifestError("The manifest is larger than " + std::to_string(kManifestSizeLimit) + " bytes");

    const std::vector<uint8_t>& data = modStream.Data();
    if (data.size() < 4) throw EManifestError("The mod file holds no manifest");
    const int32_t count = ReadLE32(data.data());
    // A zero or negative count adds no rows and is no error; past here the cast to unsigned keeps
    // the value.
    if (count <= 0) return;
    // Worked out in 64 bits so that a huge count cannot wrap and pass the check. Bytes beyond the
    // promised records are ignored.
    const uint64_t needed = 4 + uint64_t{kManifestRecordSize} * static_cast<uint64_t>(count);
    if (data.size() < needed)
        throw EManifestError("The manifest promises " + std::to_string(count) + " records but holds only " +
                             std::to_string((data.size() - 4) / kManifestRecordSize));

    TTypedTable<TManifestRow> rows(manifestTable);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = data.data() + 4 + static_cast<size_t>(i) * kManifestRecordSize;
        rows.Add({ShortText(record), ShortText(record + kShortTextSize), ShortText(record + 2 * kShortTextSize),
                  ShortText(record + 3 * kShortTextSize), ReadLE32(record + 4 * kShortTextSize)});
    }
}

}  // namespace

void LoadManifest(TModArchive& archive, const std::string& path, TRecordTable& manifestTable) {
    TLimitedMemoryStream modStream(kManifestSizeLimit);
    ReadManifest(archive.ExpandEntryToStream(path, modStream, "filelist", kManifestSizeLimit), modStream,
                 manifestTable);
}

void LoadManifest(TModArchive& archive, TOpenMod& mod, TRecordTable& manifestTable) {
    TLimitedMemoryStream modStream(kManifestSizeLimit);
    ReadManifest(archive.ExpandEntryToStream(mod, modStream, "filelist", kManifestSizeLimit), modStream,
                 manifestTable);
}

std::vector<uint8_t> ManifestBytes(const std::vector<TManifestRow>& records) {
    std::vector<uint8_t> out(4);
    WriteLE32(out.data(), static_cast<uint32_t>(records.size()));
    out.reserve(4 + records.size() * kManifestRecordSize);
    for (const TManifestRow& r : records) {
        PutShortText(out, r.IMGName);
        PutShortText(out, r.TXDname);
        PutShortText(out, r.ImageName);
        PutShortText(out, r.ArcName);
        uint8_t bits[4];
        WriteLE32(bits, static_cast<uint32_t>(r.Bits));
        out.insert(out.end(), bits, bits + 4);
    }
    return out;
}

}  // namespace gta3
