/*
 * Saves the archive bytes in a temporary folder, since expanding takes a path, and collects the
 * result in memory; the overload that takes a writer sets the key, then goes through the other
 * one.
 */
#include "ArchiveTestUtil.h"

#include "Stream.h"

namespace gta3::test {

Bytes ExpandFromArchive(const Bytes& archiveBytes, const std::string& name, TModArchive& archive) {
    TempDir dir;
    const std::string path = dir.Write("test.GTA3_Mod", archiveBytes);
    TMemoryStream dest;
    archive.ExpandEntryToStream(path, dest, name);
    return dest.Data();
}

Bytes ExpandFromArchive(const ArchiveWriter& writer, const std::string& name, int32_t key) {
    TModArchive archive;
    archive.Key = key;
    return ExpandFromArchive(writer.Build(), name, archive);
}

}  // namespace gta3::test
