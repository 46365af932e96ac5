#include "RecordOutcomes.h"

#include "Manifest.h"
#include "ModArchive.h"
#include "PatchTables.h"

namespace gta3 {

std::vector<std::optional<std::string>> PredictRecordOutcomes(const std::string& modFile, const std::string&) {
    // The outcomes are not known yet: every record is reported as unknown.
    TPatchTables tables;
    TModArchive archive;
    try {
        LoadManifest(archive, modFile, tables.ManifestTable);
    } catch (const std::exception&) {
        return {};
    }
    return std::vector<std::optional<std::string>>(static_cast<size_t>(tables.ManifestTable.RecordTotal()));
}

}  // namespace gta3
