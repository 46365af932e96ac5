// A game file (an IMG directory file or a lone TXD file) indexed as the
// patch run indexes it, and the bytes of its textures read back within the
// bounds of the file and of the IMG entry that holds each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImgDirectoryIndex.h"
#include "TypedTables.h"
#include "Stream.h"

namespace gta3 {

// The bytes of the texture at `start` in `file`, at most `room` of them: its
// header and, as far as its raster format and data length say, its palette,
// data length and first level. A damaged length asks for no memory beyond
// `room`, which the caller bounds by what the file backs.
std::vector<uint8_t> ReadTextureBytes(TStream& file, int64_t start, int64_t room);

class TGameTextures {
public:
    // `name` as the patch run takes it, under the folder `base`: "\"
    // separates folders, a name ending in ".txd" (any case) is a lone TXD
    // file, any other an IMG directory file with its ".img" archive beside
    // it. A file that cannot be opened raises EFOpenError.
    TGameTextures(const std::string& base, const std::string& name);

    // EntryTable and TextureTable of the file; the current TextureTable
    // record is the texture CurrentTextureBytes() reads.
    TPatchTables& Tables() { return *tables_; }

    // Makes the texture that the patch run would find for `txdName` and
    // `textureName` current (the same lookup on Kombi, ignoring case); false
    // when the index has none.
    bool Find(const std::string& txdName, const std::string& textureName);

    // The current texture's bytes from its FPos: its header and, as far as
    // its raster format and data length say, its palette, data length and
    // first level. Never more than lies before the end of the file and of
    // the IMG entry holding it, so a damaged length asks for no memory that
    // the file does not back.
    std::vector<uint8_t> CurrentTextureBytes();

private:
    std::unique_ptr<TPatchTables> tables_;
    TTextureFile target_;
    std::unique_ptr<TStream> file_;
    int64_t fileSize_ = 0;
    std::vector<int64_t> entryEnds_;  // the end of the entry whose Pos is i + 1
};

}  // namespace gta3
