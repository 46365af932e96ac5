/*
 * Turns a game file's name into rows of the entry table and tells which file holds the textures.
 * The extension alone picks the path: a lone TXD becomes one row covering the whole file, anything
 * else is read as a directory of fixed-size records. The public overloads differ only in how they
 * open a file, and hand that to one shared routine. The archive itself is not opened here; the
 * texture index does that afterwards with the path given back.
 */
#include "ImgDirectoryIndex.h"

#include <vector>

#include "ByteOrder.h"
#include "GameFolder.h"
#include "IndexLimits.h"
#include "TextCompare.h"
#include "Paths.h"
#include "Stream.h"

namespace gta3 {

namespace {

void IndexLoneTxd(TStream& file, const std::string& name, TTypedTable<TEntryRow>& entries) {
    entries.Add({1, PathFileName(name), file.Size(), 0});
}

void IndexImgDirectory(TStream& file, TTypedTable<TEntryRow>& entries) {
    file.SetPosition(0);
    // Integer division drops a partial last record: 100 bytes give 3 records.
    const int64_t total = file.Size() / kImgDirectoryRecordSize;
    // Refused before a record is read: the table would grow with the file.
    if (total > kMaxImgDirectoryEntries)
        throw EIndexLimit("The IMG directory file has " + std::to_string(file.Size()) + " bytes, room for " +
                          std::to_string(total) + " entries: more than the " +
                          std::to_string(kMaxImgDirectoryEntries) + " (32 MiB) that any game's directory stays within");
    constexpr int64_t kBlock = 1024;
    std::vector<uint8_t> block(static_cast<size_t>(kBlock * kImgDirectoryRecordSize));
    TEntryRow entry;  // one row for all: its name keeps its room
    for (int64_t first = 0; first < total; first += kBlock) {
        const int64_t count = std::min(kBlock, total - first);
        file.ReadBuffer(block.data(), count * kImgDirectoryRecordSize);
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* record = block.data() + i * kImgDirectoryRecordSize;
            // Held in 64 bits so that the multiplication by the sector size cannot overflow; an
            // offset of 3 sectors becomes byte 6144.
            const uint64_t offset = ReadLEU32(record);
            const uint64_t length = ReadLEU32(record + 4);
            const std::string_view name(reinterpret_cast<const char*>(record + 8), 24);
            // Positions count from 1 across blocks: the first record of the second block gets 1024
            // + 0 + 1 = 1025.
            entry.Pos = static_cast<int32_t>(first + i + 1);
            // Without a NUL, find gives npos and substr keeps all 24 bytes.
            entry.Name.assign(name.substr(0, name.find('\0')));  // the table cuts it there too
            entry.Size = static_cast<int64_t>(length) * kImgSectorSize;
            entry.FPos = static_cast<int64_t>(offset) * kImgSectorSize;
            entries.Add(entry);
        }
    }
}

}  // namespace

TTextureFile TextureFileOf(const std::string& path) {
    const std::string extension = PathExtension(path);
    TTextureFile file;
    file.IsLoneTxd = LowerAscii(extension) == ".txd";
    // Only the extension is replaced, so "models\gta3.dir" gives "models\gta3.img".
    file.Path = file.IsLoneTxd ? path : path.substr(0, path.size() - extension.size()) + ".img";
    return file;
}

namespace {

// The file `name` opens as `open` opens it.
template <class Open>
TTextureFile IndexWith(const std::string& name, TPatchTables& tables, Open open) {
    // Cleared before the file is opened, so a failed open leaves no rows of an earlier file.
    tables.EntryTable.ClearTable();
    tables.TextureTable.ClearTable();
    const TTextureFile file = TextureFileOf(name);
    if (file.IsLoneTxd)
        IndexLoneTxd(*open(file.Path), file.Path, tables.EntryRows);
    else
        IndexImgDirectory(*open(name), tables.EntryRows);
    tables.EntryTable.GoFirst();
    return file;
}

}  // namespace

TTextureFile IndexArchiveDirectory(TGameFolder& game, const std::string& name, TPatchTables& tables) {
    // The path given back stays relative to the game folder, so it must be opened through `game`
    // too.
    return IndexWith(name, tables, [&](const std::string& path) { return game.OpenGameFile(path, TFileMode::ReadDenyWrite); });
}

TTextureFile IndexArchiveDirectory(const std::string& base, const std::string& name, TPatchTables& tables) {
    if (base.empty()) return IndexArchiveDirectory(name, tables);
    TGameFolder game(DiskFileSystem(), base);
    return IndexArchiveDirectory(game, name, tables);
}

TTextureFile IndexArchiveDirectory(const std::string& name, TPatchTables& tables) {
    return IndexWith(name, tables, [](const std::string& path) {
        return std::make_unique<TFileStream>(path, TFileMode::ReadDenyWrite);
    });
}

}  // namespace gta3
