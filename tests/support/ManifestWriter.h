// Test-only writer of mod manifests (the archive entry "filelist", layout in
// Manifest.h). The bytes are the mod maker's (ManifestBytes); on top, a test
// may write a record count and length bytes other than the true ones, as
// hostile or broken mods do and the real writer never does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"

namespace gta3::test {

struct ManifestRecord {
    std::string imgName, txdName, imageName, arcName;  // up to 40 bytes each are written
    int32_t bits = 0;
    // Length bytes written instead of the texts' lengths, in field order.
    std::array<std::optional<uint8_t>, 4> lengthBytes;
};

class ManifestWriter {
public:
    ManifestRecord& Add(const std::string& imgName, const std::string& txdName, const std::string& imageName,
                        const std::string& arcName, int32_t bits);
    Bytes Build() const;
    // Adds the manifest to `mod` as its "filelist" entry.
    void AddTo(ArchiveWriter& mod, uint8_t method = 0) const;

    std::vector<ManifestRecord> records;
    std::optional<int32_t> count;  // written instead of the number of records
};

}  // namespace gta3::test
