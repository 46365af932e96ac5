/*
 * Lists the textures in the TXD entries of one game file and decides for each whether a record can
 * carry it. The constructor has the file indexed, then WalkTxd steps through each TXD's chunks
 * straight from the stream. Judge compares every texture found that way with the index, so the
 * tables must be filled before the walk starts.
 */
#include "TextureWalk.h"

#include <algorithm>

#include "ByteOrder.h"
#include "FixedFields.h"
#include "GameFileSearch.h"
#include "GameTextures.h"
#include "IndexLimits.h"
#include "Paths.h"
#include "TextCompare.h"
#include "TextureDecode.h"
#include "TextureEncode.h"
#include "TextureIndex.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

constexpr size_t kManifestNameChars = 40;

// The three kinds a record names by their depth (8 paletted, 16, 32; one
// texture raster, uncompressed), with any number of mip levels.
bool RecordKind(uint32_t rasterKind) {
    // Bits 8 to 15 hold the level count; forcing them to 1 lets one comparison serve any count.
    // Low bits 0x0620 (six levels, depth 32) become 0x0120, while the bits above 15 must still
    // match.
    const uint32_t oneLevel = (rasterKind & ~uint32_t{0xFF00}) | 0x100;
    return oneLevel == kRasterPaletted8 || oneLevel == kRaster16 || oneLevel == kRaster32;
}

}  // namespace

TTextureWalk::TTextureWalk(const std::string& base, const std::string& name)
    : name_(name), tables_(std::make_unique<TPatchTables>()) {
    const std::string located = LocateGameFile(base, name);
    file_ = IndexGameFile(base, located, *tables_).File;
    const int64_t fileSize = file_->Size();
    TRecordTable& entries = tables_->EntryTable;
    std::vector<TEntryRow> txds;
    // The rows are copied out first, so the walk does not depend on where the entry table's cursor
    // stands.
    for (entries.GoFirst(); !entries.AtEnd(); entries.GoNext()) {
        const TEntryRow entry = tables_->EntryRows.Current();
        if (LowerAscii(entry.Name).find(".txd") != std::string::npos) txds.push_back(entry);
    }
    for (const TEntryRow& entry : txds) WalkTxd(entry, fileSize);
}

void TTextureWalk::WalkTxd(const TEntryRow& entry, int64_t fileSize) {
    uint8_t countBytes[4];
    ReadZeroPadded(*file_, entry.FPos + kTxdCountOffset, countBytes, 4);
    const int32_t count = ReadLE32(countBytes);
    // An entry may claim more bytes than the file has, so its end is clipped. A zero or negative
    // count skips the loop.
    const int64_t end = std::min(entry.End(), fileSize);
    int64_t position = entry.FPos + kTxdFirstTextureOffset;
    std::string lostAfter;  // the first texture here the patch run's index does not walk past
    for (int32_t k = 1; k <= count && position + kTextureHeaderSize <= end; ++k) {
        // As the index bounds itself: a file of n bytes holds at most n / 112 textures apart.
        if (static_cast<int64_t>(textures_.size()) >= std::min(kMaxIndexedTextures, fileSize / kTextureHeaderSize))
            throw EIndexLimit("The game file's TXDs hold more textures than its " + std::to_string(fileSize) +
                              " bytes can hold apart: its entries overlap or repeat");
        uint8_t header[kTextureHeaderSize];
        ReadZeroPadded(*file_, position, header, kTextureHeaderSize);
        TWalkedTexture texture;
        texture.Txd = entry.Name;
        texture.Name = FixedText(header + kTextureNameOffset, kTextureNameSize);
        texture.FPos = position;
        // The size excludes the chunk's own 12-byte header: size 1000 at position 2000 puts the
        // next texture at 3012. Held in 64 bits, a size near 4 GB cannot wrap the sums.
        const int64_t chunkSize = ReadLEU32(header + 4);
        texture.ChunkEnd = std::min(end, position + 12 + chunkSize);
        Judge(texture, lostAfter);
        const uint32_t kind = ReadLEU32(header + kTextureRasterKindOffset);
        // Set after Judge, so this texture is not blamed for itself, only those behind it in the
        // same TXD. The test wants exactly one level: a texture with several may travel while its
        // successors are lost.
        if (lostAfter.empty() && kind != kRasterPaletted8 && kind != kRaster16 && kind != kRaster32)
            lostAfter = texture.Name + ", a texture of " + RasterKindName(ReadRasterHeader(header));
        textures_.push_back(std::move(texture));
        // Going on only past this limit also makes each step at least a texture header long, so a
        // size of 0 cannot hold the loop in place.
        if (chunkSize < kTextureHeaderSize - 12) break;  // no texture could lie in it
        position += 12 + chunkSize;
    }
}

// The first failing test sets Why and returns; Travels stays false unless all pass.
void TTextureWalk::Judge(TWalkedTexture& texture, const std::string& lostAfter) {
    if (name_.size() > kManifestNameChars) {
        texture.Why = "the game file's name is longer than a manifest's 40 characters";
        return;
    }
    TRecordTable& indexed = tables_->TextureTable;
    const bool found = indexed.FindRecord("Kombi", texture.Txd + "." + texture.Name, true);
    const TTextureRow row = tables_->TextureRows.Current();
    // A matching name is not enough: with two textures of one name the lookup yields one row, and
    // only the texture at that row's position is the one a run would patch.
    if (!found || row.FPos != texture.FPos) {
        texture.Why = !lostAfter.empty() ? "the patch run does not reach it: it cannot walk past " + lostAfter
                                         : "the patch run finds another texture of that name first";
        return;
    }
    uint8_t header[kTextureHeaderSize];
    ReadZeroPadded(*file_, texture.FPos, header, kTextureHeaderSize);
    const TRasterHeader raster = ReadRasterHeader(header);
    const uint32_t kind = ReadLEU32(header + kTextureRasterKindOffset);
    if (!RecordKind(kind)) {
        texture.Why = "a record cannot carry a texture of " + RasterKindName(raster);
        return;
    }
    const std::string refusal = EncoderRefusal(raster);
    if (!refusal.empty()) {
        texture.Why = refusal;
        return;
    }
    // The patch run's length: header (with a palette for depth 8), data
    // length, first level. Where the raster format disagrees with the depth
    // (an 8-bit luminance texture), the run would write another length.
    const int runHeaderLength = (kind & 0xFF) == 8 ? kPalettedHeaderLength : kPlainHeaderLength;
    if (raster.HeaderLength() != runHeaderLength) {
        texture.Why = "the patch run reads a texture of " + RasterKindName(raster) + " as another kind";
        return;
    }
    uint8_t lengthBytes[4];
    // The data length is the last four bytes before the pixels, hence the 4 taken off.
    ReadZeroPadded(*file_, texture.FPos + runHeaderLength - 4, lengthBytes, 4);
    const int64_t dataLength = ReadLE32(lengthBytes);
    // Data ending exactly at ChunkEnd still fits.
    if (dataLength < 0 || texture.FPos + runHeaderLength + dataLength > texture.ChunkEnd) {
        texture.Why = "its data length " + std::to_string(dataLength) + " leaves its chunk";
        return;
    }
    texture.Travels = true;
    texture.Bits = static_cast<int32_t>(kind & 0xFF);
    texture.RecordLength = static_cast<int32_t>(runHeaderLength + dataLength);
}

std::vector<uint8_t> TTextureWalk::Bytes(const TWalkedTexture& texture) {
    // The last argument caps the read at the chunk, which may be shorter than a texture header: a
    // chunk size of 0 leaves at most 12 bytes.
    return ReadTextureBytes(*file_, texture.FPos, texture.ChunkEnd - texture.FPos);
}

}  // namespace gta3
