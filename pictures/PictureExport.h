// gta3patch export: every texture of a game file, or of every game file
// under a game folder, as a PNG picture to edit, with the index file
// (PictureIndex.h) beside them:
//
//   OUTDIR/gta3patch-pictures.txt
//   OUTDIR/<game file path>/<TXD>/<texture>.png
//   e.g. models/gta3.dir/generic.txd/road.png, txd/hud.txd/radar.png
//
// The picture is the texture's first level at its own size: 8-bit paletted
// textures as indexed PNGs with the texture's own palette and alpha (an
// unedited picture maps back to the same bytes), every other kind as RGBA,
// or RGB where the kind has no alpha. Every name in a path is made safe by
// TFolderNames; every folder and picture is made under OUTDIR, never
// through a link. A texture that cannot be decoded gets no picture.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gta3 {

struct TExportResult {
    int Pictures = 0;
    int Textures = 0;
    int GameFiles = 0;
    int CannotTravel = 0;                // pictures marked so
    std::vector<std::string> Failures;   // game files that could not be read: "models\x.dir: why"
};

// Called before each game file: how many are done, how many there are, and
// its name as a manifest names it.
using TExportProgress = std::function<void(size_t done, size_t total, const std::string& name)>;

// `source`: a game folder, or one game file (an IMG directory file or a
// lone TXD file; inside a "models" or "txd" folder it is named with that
// folder, as a manifest names it). Raises EOutputOverInput, before anything
// is written, when `outDir` is or lies inside the game folder, and
// EFOpenError for an `outDir` that cannot be made or written; a game file
// that cannot be read is listed in Failures and the export goes on.
TExportResult ExportPictures(const std::filesystem::path& source, const std::filesystem::path& outDir,
                             const TExportProgress& progress = {});

}  // namespace gta3
