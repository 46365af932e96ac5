/*
 * Indexes a game file once, then reads single textures back from it. The constructor fills the
 * tables and notes where each directory entry ends; Find moves the table's current record, and
 * CurrentTextureBytes turns that record into a start and a room for ReadTextureBytes. That
 * function reads the header first, to learn how much more to ask for.
 */
#include "GameTextures.h"

#include <algorithm>

#include "ByteOrder.h"
#include "GameFileSearch.h"
#include "Paths.h"
#include "TextureDecode.h"
#include "TextureIndex.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

// Reads up to `count` bytes at `position`; keeps what arrives.
std::vector<uint8_t> ReadBytes(TStream& file, int64_t position, int64_t count) {
    if (count <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    // A negative result counts as nothing read.
    const int64_t got = std::clamp<int64_t>(file.ReadAt(position, bytes.data(), count), 0, count);
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

}  // namespace

TGameTextures::TGameTextures(const std::string& base, const std::string& name)
    : tables_(std::make_unique<TPatchTables>()) {
    TIndexedGameFile indexed = IndexGameFile(base, name, *tables_);
    target_ = std::move(indexed.Target);
    file_ = std::move(indexed.File);
    fileSize_ = file_->Size();

    // Entries are listed in directory order, Pos counting from 1.
    TRecordTable& entries = tables_->EntryTable;
    for (entries.GoFirst(); !entries.AtEnd(); entries.GoNext()) entryEnds_.push_back(tables_->EntryRows.Current().End());
}

bool TGameTextures::Find(const std::string& txdName, const std::string& textureName) {
    return tables_->TextureTable.FindRecord("Kombi", txdName + "." + textureName, true);
}

std::vector<uint8_t> TGameTextures::CurrentTextureBytes() {
    const TTextureRow texture = tables_->TextureRows.Current();
    const int64_t start = texture.FPos;
    const int32_t dirId = texture.DirID;
    int64_t end = fileSize_;
    // DirID 1 takes entryEnds_[0]; an ID outside the list leaves the file's end as the only bound.
    // A start past the end gives a negative room, which reads as empty.
    if (dirId >= 1 && static_cast<size_t>(dirId) <= entryEnds_.size())
        end = std::min(end, entryEnds_[static_cast<size_t>(dirId) - 1]);
    return ReadTextureBytes(*file_, start, end - start);
}

std::vector<uint8_t> ReadTextureBytes(TStream& file, int64_t start, int64_t room) {
    if (room < kTextureHeaderSize) return ReadBytes(file, start, room);

    std::vector<uint8_t> header = ReadBytes(file, start, kTextureHeaderSize);
    if (header.size() < static_cast<size_t>(kTextureHeaderSize)) return header;
    const int headerLength = ReadRasterHeader(header).HeaderLength();
    if (room < headerLength) return ReadBytes(file, start, room);

    uint8_t lengthBytes[4];
    // The data length is the last four bytes of headerLength, just before the data itself.
    if (file.ReadAt(start + headerLength - 4, lengthBytes, 4) != 4) return header;
    // A negative length counts as 0, and the 64-bit sum below cannot overflow.
    const int64_t dataLength = std::max<int32_t>(ReadLE32(lengthBytes), 0);
    return ReadBytes(file, start, std::min(room, headerLength + dataLength));
}

}  // namespace gta3
