#include "ImgDirectoryIndex.h"

#include <vector>

#include "ByteOrder.h"
#include "IndexLimits.h"
#include "TextCompare.h"
#include "Paths.h"
#include "Stream.h"

namespace gta3 {

namespace {

void AddEntry(TRecordTable& entries, int32_t pos, std::string_view name, uint64_t size, int64_t fpos) {
    entries.AddRecord();
    entries.FieldNamed("Pos").SetInteger(pos);
    entries.FieldNamed("Name").SetText(name);
    entries.FieldNamed("Size").SetText(std::to_string(size));
    entries.FieldNamed("FPos").SetLargeInt(fpos);
    entries.SaveRecord();
}

void IndexLoneTxd(const std::string& path, const std::string& name, TRecordTable& entries) {
    TFileStream file(path, TFileMode::ReadDenyWrite);
    AddEntry(entries, 1, PathFileName(name), static_cast<uint64_t>(file.Size()), 0);
}

void IndexImgDirectory(const std::string& path, TRecordTable& entries) {
    TFileStream file(path, TFileMode::ReadDenyWrite);
    const int64_t total = file.Size() / kImgDirectoryRecordSize;
    // Refused before a record is read: the table would grow with the file.
    if (total > kMaxImgDirectoryEntries)
        throw EIndexLimit("The IMG directory file has " + std::to_string(file.Size()) + " bytes, room for " +
                          std::to_string(total) + " entries: more than the " +
                          std::to_string(kMaxImgDirectoryEntries) + " (32 MiB) that any game's directory stays within");
    constexpr int64_t kBlock = 1024;
    std::vector<uint8_t> block(static_cast<size_t>(kBlock * kImgDirectoryRecordSize));
    for (int64_t first = 0; first < total; first += kBlock) {
        const int64_t count = std::min(kBlock, total - first);
        file.ReadBuffer(block.data(), count * kImgDirectoryRecordSize);
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* record = block.data() + i * kImgDirectoryRecordSize;
            const uint64_t offset = ReadLEU32(record);
            const uint64_t length = ReadLEU32(record + 4);
            const std::string_view name(reinterpret_cast<const char*>(record + 8), 24);
            AddEntry(entries, static_cast<int32_t>(first + i + 1), name, length * kImgSectorSize,
                     static_cast<int64_t>(offset) * kImgSectorSize);
        }
    }
}

}  // namespace

TTextureFile TextureFileOf(const std::string& path) {
    const std::string extension = PathExtension(path);
    TTextureFile file;
    file.IsLoneTxd = LowerAscii(extension) == ".txd";
    file.Path = file.IsLoneTxd ? path : path.substr(0, path.size() - extension.size()) + ".img";
    return file;
}

TTextureFile IndexArchiveDirectory(const std::string& base, const std::string& name, TPatchTables& tables) {
    tables.EntryTable.ClearTable();
    tables.TextureTable.ClearTable();
    const TTextureFile file = TextureFileOf(name);
    if (file.IsLoneTxd)
        IndexLoneTxd(JoinPath(base, file.Path), file.Path, tables.EntryTable);
    else
        IndexImgDirectory(JoinPath(base, name), tables.EntryTable);
    tables.EntryTable.GoFirst();
    return file;
}

TTextureFile IndexArchiveDirectory(const std::string& name, TPatchTables& tables) {
    return IndexArchiveDirectory("", name, tables);
}

}  // namespace gta3
