// gta3patch make --pictures: a mod from pictures that `gta3patch export`
// wrote and someone edited. A picture is edited when its pixels (as R, G,
// B, A) no longer hash to what the index file recorded at export; each
// edited picture whose pixels differ from what the game's texture decodes
// to now is encoded back into the texture's own raster kind
// (TextureEncode.h), with the texture's header and length, and travels as
// one record of `make`'s kind (header and first level). Pictures are read
// one at a time, their size checked against the texture before a pixel is
// decoded.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ModMaker.h"

namespace gta3 {

struct TPictureModOptions {
    uint8_t MethodNumber = 4;
    bool Dither = false;
};

struct TPictureModResult {
    int Records = 0;
    int Pictures = 0;  // pictures read
    int Edited = 0;    // of them edited
    bool Written = false;
    std::vector<TUntravelled> Untravelled;
    // Lines about textures that travel: "alpha dropped: the texture has
    // none", "later mip levels keep the old picture", "quantized ...".
    std::vector<TUntravelled> Notes;
};

using TPictureModProgress = std::function<void(size_t done, size_t total, const std::string& name)>;

// Reads the index file in `picturesDir`, compares its pictures with the
// game in `gameDir` and writes the mod to `modPath` when a texture travels
// (else leaves it as it is). Raises EOutputOverInput, before anything is
// written, when `modPath` is or lies inside either folder;
// EPictureIndexError for an index file that is none; EFOpenError and the
// stream errors for files of the mod that cannot be written.
TPictureModResult MakePictureMod(const std::filesystem::path& picturesDir, const std::filesystem::path& gameDir,
                                 const std::filesystem::path& modPath, const TPictureModOptions& options,
                                 const TPictureModProgress& progress = {});

}  // namespace gta3
