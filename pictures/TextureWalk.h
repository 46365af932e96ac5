// Every texture of a game file (an IMG directory file with its archive, or
// a lone TXD file), walked chunk by chunk, and for each whether a mod's
// record can carry it.
//
// The walk follows each TXD entry's texture chunks by their sizes (the
// chunk header's uint32 at offset 4, see TxdLayout.h), so it reaches every
// texture, also past kinds the patch run's index does not walk. A record
// carries a texture when the patch run finds exactly that texture under its
// TXD and texture names (its index, looked up as a run looks it up) and
// knows its length: a single-level 8-bit paletted, 16- or 32-bit texture,
// or such a kind with several mip levels (the record carries the first).
// Names longer than a manifest's 40 characters cannot be named by one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TypedTables.h"
#include "Stream.h"

namespace gta3 {

struct TWalkedTexture {
    std::string Txd;   // the TXD entry's name as the directory holds it
    std::string Name;  // as the texture header holds it
    int64_t FPos = 0;
    int64_t ChunkEnd = 0;    // past the texture's chunk, within its entry and the file
    bool Travels = false;    // a record can carry it
    std::string Why;         // why not
    int32_t Bits = 0;        // the record's Bits, when it travels
    int32_t RecordLength = 0;  // header and first level, when it travels
};

class TTextureWalk {
public:
    // `name` as a manifest names it (Windows style), under the folder
    // `base`, found there as a patch run finds it. A file that cannot be
    // opened raises EFOpenError; an index past its bounds, EIndexLimit.
    TTextureWalk(const std::string& base, const std::string& name);

    const std::vector<TWalkedTexture>& Textures() const { return textures_; }

    // The texture's bytes from its first: its header and, as far as its
    // raster format and data length say, palette, data length and first
    // level; never past its chunk.
    std::vector<uint8_t> Bytes(const TWalkedTexture& texture);

private:
    void WalkTxd(const TEntryRow& entry, int64_t fileSize);
    void Judge(TWalkedTexture& texture, const std::string& lostAfter);

    std::string name_;
    std::unique_ptr<TPatchTables> tables_;
    std::unique_ptr<TStream> file_;
    std::vector<TWalkedTexture> textures_;
};

}  // namespace gta3
