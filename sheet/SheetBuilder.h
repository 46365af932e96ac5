// Texture sheets: the textures of a mod or of a game file decoded, each
// written as a PNG file (its own pixels at its own size) into the sheet's
// folder, and the page that shows them (SheetPage.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "RunObserver.h"
#include "SheetPage.h"

namespace gta3 {

// The pixels one sheet decodes and writes at most, counted over its distinct
// pictures (a picture of more bytes than pixels counts its bytes / 4): 64
// Mpixels, four textures of 4096 × 4096. A picture past it is not decoded,
// and its cell says so.
constexpr int64_t kSheetPixelBudget = int64_t{64} << 20;

struct TModSheetOptions {
    // Look each record's game file up under GameFolder, as the patch run
    // does, and show the game's texture beside the replacement.
    bool WithGame = false;
    std::string GameFolder;  // absolute
    // What a run would do with each record, in manifest order; shown with
    // the game. Records beyond its end show as unknown.
    std::vector<std::optional<TRecordOutcome>> Outcomes;
    // Per record the same way: the earlier run still applied whose texture
    // it would write over, in words; shown with the outcome.
    std::vector<std::string> Overwrites;
    int64_t PixelBudget = kSheetPixelBudget;
};

// The sheet of the mod at `modFile`: one row per manifest record, in
// manifest order, with the replacement's picture ("After") and, with the
// game, the game's current texture ("Before"). Records naming the same
// replacement entry (with the same Bits), or finding the same game texture,
// share one picture, expanded and decoded once. The replacement is read as
// the patch run reads it: its header length follows the record's Bits. A
// texture that cannot be shown gets the reason in its cell. With the game,
// the page's top names the current folder as the game folder compared
// against. A manifest that
// cannot be read raises what LoadManifest raises.
TSheet BuildModSheet(const std::string& modFile, const std::filesystem::path& outDir,
                     const TModSheetOptions& options);

// The sheet of every texture of an IMG directory file or a lone TXD file, in
// the order of the texture index ("/" and "\" both separate folders);
// textures listed more than once (entries that repeat) share one picture. A
// file that cannot be opened raises EFOpenError, one the index refuses
// EIndexLimit.
TSheet BuildGameSheet(const std::string& gameFile, const std::filesystem::path& outDir,
                      int64_t pixelBudget = kSheetPixelBudget);

// Writes the sheet's page to `outDir`/index.html.
void WriteSheetPage(const TSheet& sheet, const std::filesystem::path& outDir);

}  // namespace gta3
