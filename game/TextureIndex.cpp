#include "TextureIndex.h"

#include "ByteOrder.h"
#include "FixedFields.h"
#include "GameFolder.h"
#include "IndexLimits.h"
#include "TextCompare.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

class TTxdWalker {
public:
    // Headers are read through a window of the file: the headers of
    // neighbouring small textures cost one read together.
    static constexpr int64_t kWindowSize = 8 * 1024;

    TTxdWalker(TTypedTable<TTextureRow>& textures, TStream& file)
        : textures_(textures), file_(file, 0, kWindowSize), fileSize_(file.Size()) {}

    // Walks the TXD `entry`; its end is that of the entry, or of the file
    // if that comes first.
    void Walk(const TEntryRow& entry) {
        uint8_t countBytes[4];
        ReadZeroPadded(file_, entry.FPos + kTxdCountOffset, countBytes, 4);
        const int32_t count = ReadLE32(countBytes);
        const int64_t end = std::min(entry.End(), fileSize_);
        int64_t position = entry.FPos + kTxdFirstTextureOffset;
        for (int32_t k = 1; k <= count; ++k) {
            if (position + kTextureHeaderSize > end) return;
            const int64_t next = AddTexture(entry, k, position);
            if (next < position) return;
            position = next;
        }
    }

private:
    // One walk lists a texture at most every 112 bytes (a header each) inside
    // the file, and TXDs that do not overlap share no bytes: a file of n
    // bytes holds at most n / 112 textures apart. More can be listed only
    // when directory entries overlap or repeat, each listing the same
    // textures again; such a directory is refused before the table grows
    // with the number of entries times the textures of each.
    void CheckRoom() const {
        const int64_t listed = textures_.Table().RecordTotal();
        if (listed >= kMaxIndexedTextures)
            throw EIndexLimit("The game file lists more than " + std::to_string(kMaxIndexedTextures) +
                              " textures, more than any game file holds");
        if (listed >= fileSize_ / kTextureHeaderSize)
            throw EIndexLimit("The directory's entries list more than the " +
                              std::to_string(fileSize_ / kTextureHeaderSize) + " textures that the " +
                              std::to_string(fileSize_) +
                              " bytes of the archive can hold apart: its entries overlap or repeat");
    }

    // Appends the texture at `position`; gives where the next one begins
    // (before `position` when the data length is negative).
    int64_t AddTexture(const TEntryRow& entry, int32_t k, int64_t position) {
        uint8_t header[kTextureHeaderSize];
        ReadZeroPadded(file_, position, header, kTextureHeaderSize);
        const uint16_t width = ReadLEU16(header + kTextureWidthOffset);
        const uint16_t height = ReadLEU16(header + kTextureHeightOffset);
        const uint32_t kind = ReadLEU32(header + kTextureRasterKindOffset);

        CheckRoom();
        TTextureRow& row = row_;
        row.FPos = position;
        row.Pos = k;
        row.DirID = entry.Pos;
        row.Name = FixedText(header + kTextureNameOffset, kTextureNameSize);
        row.Kombi = entry.Name + "." + row.Name;  // the name fits its field whole
        row.Desc = FixedText(header + kTextureDescOffset, kTextureNameSize);
        row.Dimensions = std::to_string(width) + "x" + std::to_string(height);
        row.Width = width;
        row.Height = height;

        int64_t next = position + kTextureHeaderSize;
        row.SizeBytes = kUnknownKindSizeBytes;
        row.Raster.reset();
        if (kind == kRasterPaletted8 || kind == kRaster16 || kind == kRaster32) {
            const bool paletted = kind == kRasterPaletted8;
            const int headerLength = paletted ? kPalettedHeaderLength : kPlainHeaderLength;
            // The palette, if any, is not needed: only the data length after it.
            uint8_t dataLengthBytes[4];
            ReadZeroPadded(file_, position + headerLength - 4, dataLengthBytes, 4);
            const int32_t dataLength = ReadLE32(dataLengthBytes);
            row.Raster = TKnownRaster{paletted ? "8bit paletted" : kind == kRaster16 ? "16bit" : "32bit",
                                      position + kTextureHeaderSize, paletted, static_cast<int32_t>(kind & 0xFF),
                                      dataLength};
            row.SizeBytes = Wrap32(int64_t{headerLength} + dataLength);
            next = dataLength < 0 ? -1 : position + headerLength + dataLength + kClosingChunkSize;
        }
        textures_.Add(row);
        return next;
    }

    TTypedTable<TTextureRow>& textures_;
    TTextureRow row_;  // one row for all: its texts keep their room
    TReadCursor file_;
    int64_t fileSize_;
};

}  // namespace

void IndexTextures(TPatchTables& tables, const std::string& targetArchivePath) {
    TFileStream file(targetArchivePath, TFileMode::ReadDenyWrite);
    IndexTextures(tables, file);
}

void IndexTextures(TPatchTables& tables, TStream& file) {
    TTxdWalker walker(tables.TextureRows, file);
    TRecordTable& entries = tables.EntryTable;
    for (entries.GoFirst(); !entries.AtEnd(); entries.GoNext()) {
        const TEntryRow entry = tables.EntryRows.Current();
        if (LowerAscii(entry.Name).find(".txd") == std::string::npos) continue;
        walker.Walk(entry);
    }
}

TIndexedGameFile IndexGameFile(const std::string& base, const std::string& name, TPatchTables& tables) {
    TIndexedGameFile indexed;
    if (base.empty()) {
        indexed.Target = IndexArchiveDirectory(name, tables);
        indexed.File = std::make_unique<TFileStream>(indexed.Target.Path, TFileMode::ReadDenyWrite);
    } else {
        TGameFolder game(DiskFileSystem(), base);
        indexed.Target = IndexArchiveDirectory(game, name, tables);
        indexed.File = game.OpenGameFile(indexed.Target.Path, TFileMode::ReadDenyWrite);
    }
    IndexTextures(tables, *indexed.File);
    return indexed;
}

}  // namespace gta3
