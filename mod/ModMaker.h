// Making a mod from two game folders: the original and a copy whose
// textures were edited. Game files are paired by their path relative to
// each folder, ignoring ASCII case: an IMG directory file (".dir") with the
// ".img" archive beside it, or a lone ".txd" file. Both sides are indexed
// with the patcher's own indexes, and every texture whose bytes changed
// becomes one manifest record and one entry holding the texture's header
// and first level, exactly what the patch run writes back. A mipmapped
// texture (depth 8, 16 or 32 with several levels) travels the same way: the
// record names its depth, and the patch run reads the first level's data
// length after the header and writes the header and first level only.
//
// What a record cannot carry is reported, never dropped silently:
//   - a texture whose length (header + first level) changed;
//   - a texture, or a game file, that was added or removed;
//   - changed mip levels after the first (the record carries only the first);
//   - a texture of a raster kind without a header length a record can name
//     (4-bit palettes, compressed rasters);
//   - a texture whose edited header would not fit what the record leaves
//     of the original: the length after its first level (later levels,
//     extension) changed, or, mipmapped, its raster kind did;
//   - changes after a texture the patch run's index does not walk (any but
//     the single-level kinds) in the same TXD: its index reads on from
//     inside that texture's data and finds no texture there;
//   - changed bytes outside textures (models, directories, other files);
//   - names longer than a manifest field holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Encoders.h"
#include "TypedTables.h"

namespace gta3 {

struct TMakeOptions {
    uint8_t MethodNumber = 4;  // how texture entries and the manifest are coded
};

// One change that the mod does not carry.
struct TUntravelled {
    std::string GameFile;  // as the original folder names it, Windows style
    std::string What;      // one line: the texture or entry and why
};

struct TMakeResult {
    int Records = 0;            // textures the mod carries
    int GameFilesCompared = 0;  // game files found on both sides
    int FilesCompared = 0;      // every file looked at, game files included
    bool Written = false;       // no mod is written when no texture travels
    std::vector<TUntravelled> Untravelled;
};

// One record of a mod and the replacement its entry carries: the texture's
// header and first level.
struct TModRecord {
    TManifestRow Row;  // ArcName is given by WriteMod
    TBytes Replacement;
};

// Writes a mod of `records` to `modPath` (replacing it): the manifest
// "filelist", then one entry a record, named by its number and texture
// ("3_road", at most 40 characters), each coded with `methodNumber` (an
// entry that would not get smaller is stored). Raises ECannotPack for a
// method that cannot code, and the stream errors.
void WriteMod(const std::filesystem::path& modPath, std::vector<TModRecord>& records, uint8_t methodNumber);

// Called before each file is compared: how many are done, how many there
// are, and the file's name relative to the folder.
using TMakeProgress = std::function<void(size_t done, size_t total, const std::string& name)>;

// Compares `originalDir` with `editedDir` and writes the mod to `modPath`
// (replacing it) when at least one texture travels; otherwise leaves
// `modPath` as it is. Raises EOutputOverInput, before anything is read or
// written, when `modPath` is or lies inside either folder or is another name
// of a file in them (see OutputPlace); EFOpenError and the stream errors for
// files that cannot be read or written; ECannotPack for a mod the archive
// cannot hold.
TMakeResult MakeMod(const std::filesystem::path& originalDir, const std::filesystem::path& editedDir,
                    const std::filesystem::path& modPath, const TMakeOptions& options,
                    const TMakeProgress& progress = {});

}  // namespace gta3
