// The index file that `gta3patch export` writes beside the pictures and
// `make --pictures` reads: one line per texture, so that each picture can be
// traced to its texture and an edited one told from an unedited one.
//
// A text file (ASCII, LF line ends), named "gta3patch-pictures.txt":
//
//   gta3patch pictures 1
//   game file<TAB>TXD<TAB>texture<TAB>kind<TAB>width<TAB>height<TAB>levels<TAB>pixels sha256<TAB>picture<TAB>state
//   models\gta3.dir<TAB>generic.txd<TAB>road<TAB>32-bit 8888<TAB>16<TAB>16<TAB>1<TAB>3f2a...<TAB>models/gta3.dir/generic.txd/road.png<TAB>travels
//
// Line 1 names the format and its version; line 2 names the columns. Then
// one line per texture, fields separated by one TAB:
//   game file      as a manifest names it, Windows style ("models\gta3.dir")
//   TXD            the IMG entry's name ("generic.txd"; a lone TXD: its file name)
//   texture        the texture's name
//   kind           the raster kind in words ("16-bit 1555", "8-bit palette (8888)")
//   width, height  of the first level, in pixels
//   levels         mip levels
//   pixels sha256  SHA-256 of the exported pixels as R, G, B, A bytes, rows
//                  top to bottom (alpha 255 where the picture has none);
//                  "-" with no picture
//   picture        the PNG's path under the folder, "/" between folders;
//                  "-" with no picture
//   state          "travels", "cannot travel: <why>" (a picture to look at,
//                  not to edit) or "no picture: <why>" (it cannot be
//                  decoded); "; safe name" is added where a name of the
//                  picture's path is not the name from the game
// In names, "%" and bytes outside printable ASCII (TAB, line ends, bytes
// from 0x80) are written "%HH", two hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exception.h"
#include "Stream.h"

namespace gta3 {

constexpr const char* kPictureIndexName = "gta3patch-pictures.txt";

// An index file that is not one: its first line, a line of the wrong number
// of fields, a number that is none, a picture path that leaves the folder.
GTA3_DECLARE_EXCEPTION(EPictureIndexError, Exception);

struct TPictureEntry {
    std::string GameFile;
    std::string Txd;
    std::string Texture;
    std::string Kind;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Levels = 0;
    std::string PixelsHash;  // 64 hex digits; empty with no picture
    std::string Picture;     // relative, "/" between names; empty with no picture
    bool Travels = false;
    std::string Why;  // why it cannot travel, or why there is no picture
    bool SafeName = false;

    std::string Describe() const;  // "models\gta3.dir: generic.txd/road"
};

// Writes the index line by line to a stream.
class TPictureIndexWriter {
public:
    explicit TPictureIndexWriter(TStream& out);
    void Add(const TPictureEntry& entry);

private:
    TStream& out_;
};

// The entries of an index file, read whole; raises EPictureIndexError for
// a file that is not one and for one past 64 MB. Picture paths are checked:
// each name in them follows IsPortableFileName, so none leaves the folder.
std::vector<TPictureEntry> ReadPictureIndex(TStream& in);

}  // namespace gta3
