#include "TextureIndex.h"

#include <charconv>

#include "ByteOrder.h"
#include "IndexLimits.h"
#include "TextCompare.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Where one TXD entry lies in the archive file.
struct TTxdEntry {
    int32_t Pos = 0;
    std::string Name;
    int64_t Start = 0;
    int64_t End = 0;  // the end of the entry, or of the file if that comes first
};

// Field places in TextureTable, looked up once per walk.
struct TTextureFields {
    explicit TTextureFields(TRecordTable& t)
        : Pos(t.FieldIndex("Pos")), DirID(t.FieldIndex("DirID")), Name(t.FieldIndex("Name")),
          Desc(t.FieldIndex("Desc")), Size(t.FieldIndex("Size")), Type(t.FieldIndex("Type")),
          Dimensions(t.FieldIndex("Dimensions")), ImagePos(t.FieldIndex("ImagePos")),
          Paletted(t.FieldIndex("Paletted")), Width(t.FieldIndex("Width")), Height(t.FieldIndex("Height")),
          Bits(t.FieldIndex("Bits")), SizeBytes(t.FieldIndex("SizeBytes")), FPos(t.FieldIndex("FPos")),
          Kombi(t.FieldIndex("Kombi")) {}
    int Pos, DirID, Name, Desc, Size, Type, Dimensions, ImagePos, Paletted, Width, Height, Bits, SizeBytes,
        FPos, Kombi;
};

int64_t ParseSize(const std::string& text) {
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

class TTxdWalker {
public:
    // Headers are read through a window of the file: the headers of
    // neighbouring small textures cost one read together.
    static constexpr int64_t kWindowSize = 8 * 1024;

    TTxdWalker(TRecordTable& textures, TStream& file)
        : textures_(textures), fields_(textures), file_(file, 0, kWindowSize), fileSize_(file.Size()) {}

    void Walk(const TTxdEntry& entry) {
        uint8_t countBytes[4];
        ReadZeroPadded(file_, entry.Start + kTxdCountOffset, countBytes, 4);
        const int32_t count = ReadLE32(countBytes);
        const int64_t end = std::min(entry.End, fileSize_);
        int64_t position = entry.Start + kTxdFirstTextureOffset;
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
        const int64_t listed = textures_.RecordTotal();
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
    int64_t AddTexture(const TTxdEntry& entry, int32_t k, int64_t position) {
        uint8_t header[kTextureHeaderSize];
        ReadZeroPadded(file_, position, header, kTextureHeaderSize);
        const std::string name = FixedText(header + kTextureNameOffset, kTextureNameSize);
        const uint16_t width = ReadLEU16(header + kTextureWidthOffset);
        const uint16_t height = ReadLEU16(header + kTextureHeightOffset);
        const uint32_t kind = ReadLEU32(header + kTextureRasterKindOffset);

        CheckRoom();
        textures_.AddRecord();
        textures_.FieldAt(fields_.FPos).SetLargeInt(position);
        textures_.FieldAt(fields_.Pos).SetInteger(k);
        textures_.FieldAt(fields_.DirID).SetInteger(entry.Pos);
        textures_.FieldAt(fields_.Name).SetText(name);
        textures_.FieldAt(fields_.Kombi).SetText(entry.Name + "." + name);  // the name fits its field whole
        textures_.FieldAt(fields_.Desc).SetText(FixedText(header + kTextureDescOffset, kTextureNameSize));
        textures_.FieldAt(fields_.Dimensions).SetText(std::to_string(width) + "x" + std::to_string(height));
        textures_.FieldAt(fields_.Width).SetInteger(width);
        textures_.FieldAt(fields_.Height).SetInteger(height);

        int64_t next = position + kTextureHeaderSize;
        int32_t sizeBytes = kUnknownKindSizeBytes;
        if (kind == kRasterPaletted8 || kind == kRaster16 || kind == kRaster32) {
            const bool paletted = kind == kRasterPaletted8;
            const int headerLength = paletted ? kPalettedHeaderLength : kPlainHeaderLength;
            // The palette, if any, is not needed: only the data length after it.
            uint8_t dataLengthBytes[4];
            ReadZeroPadded(file_, position + headerLength - 4, dataLengthBytes, 4);
            const int32_t dataLength = ReadLE32(dataLengthBytes);
            textures_.FieldAt(fields_.Type).SetText(paletted ? "8bit paletted" : kind == kRaster16 ? "16bit" : "32bit");
            textures_.FieldAt(fields_.ImagePos).SetLargeInt(position + kTextureHeaderSize);
            textures_.FieldAt(fields_.Paletted).SetBoolean(paletted);
            textures_.FieldAt(fields_.Bits).SetInteger(static_cast<int32_t>(kind & 0xFF));
            textures_.FieldAt(fields_.Size).SetInteger(dataLength);
            sizeBytes = Wrap32(int64_t{headerLength} + dataLength);
            next = dataLength < 0 ? -1 : position + headerLength + dataLength + kClosingChunkSize;
        }
        textures_.FieldAt(fields_.SizeBytes).SetInteger(sizeBytes);
        textures_.SaveRecord();
        return next;
    }

    TRecordTable& textures_;
    TTextureFields fields_;
    TReadCursor file_;
    int64_t fileSize_;
};

}  // namespace

void IndexTextures(TPatchTables& tables, const std::string& targetArchivePath) {
    TFileStream file(targetArchivePath, TFileMode::ReadDenyWrite);
    TTxdWalker walker(tables.TextureTable, file);
    TRecordTable& entries = tables.EntryTable;
    for (entries.GoFirst(); !entries.AtEnd(); entries.GoNext()) {
        TTxdEntry entry;
        entry.Name = entries.FieldNamed("Name").AsText();
        if (LowerAscii(entry.Name).find(".txd") == std::string::npos) continue;
        entry.Pos = entries.FieldNamed("Pos").AsInteger();
        entry.Start = entries.FieldNamed("FPos").AsLargeInt();
        entry.End = entry.Start + ParseSize(entries.FieldNamed("Size").AsText());
        walker.Walk(entry);
    }
}

}  // namespace gta3
