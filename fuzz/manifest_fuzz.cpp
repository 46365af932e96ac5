// libFuzzer target: arbitrary bytes as a mod file whose manifest is loaded.
#include <cstdint>

#include "FuzzFiles.h"
#include "Manifest.h"
#include "TypedTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = gta3::fuzz::WriteScratch("m.GTA3_Mod", data, size);
    gta3::TModArchive archive;
    gta3::TPatchTables tables;
    try {
        gta3::LoadManifest(archive, path, tables.ManifestTable);
    } catch (const gta3::Exception&) {
    }
    return 0;
}
