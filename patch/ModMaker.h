// Making a mod from two game folders: the original and a copy whose
// textures were edited. Game files are paired by their path relative to
// each folder, ignoring ASCII case: an IMG directory file (".dir") with the
// ".img" archive beside it, or a lone ".txd" file. Both sides are indexed
// with the patcher's own indexes, and every texture whose bytes changed
// becomes one manifest record and one entry holding the texture's header
// and first level, exactly what the patch run writes back.
//
// What a record cannot carry is reported, never dropped silently:
//   - a texture whose length (header + first level) changed;
//   - a texture, or a game file, that was added or removed;
//   - changed mip levels after the first (the record carries only the first);
//   - a texture of a raster kind without a header length a record can name
//     (4-bit palettes, compressed rasters);
//   - changed bytes outside textures (models, directories, other files);
//   - names longer than a manifest field holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    std::vector<TUntravelled> Untravelled;
};

// Called before each file is compared: how many are done, how many there
// are, and the file's name relative to the folder.
using TMakeProgress = std::function<void(size_t done, size_t total, const std::string& name)>;

// Compares `originalDir` with `editedDir` and writes the mod to `modPath`
// (replacing it). Raises EFOpenError and the stream errors for files that
// cannot be read or written, ECannotPack for a mod the archive cannot hold.
TMakeResult MakeMod(const std::filesystem::path& originalDir, const std::filesystem::path& editedDir,
                    const std::filesystem::path& modPath, const TMakeOptions& options,
                    const TMakeProgress& progress = {});

}  // namespace gta3
