// libFuzzer target: the texture sheet of a whole mod beside a game folder
// cut from the input, as `gta3patch show MOD --game-dir GAME` makes it: what
// a run would do with each record, the replacements and the game's textures
// decoded, the PNG files and the page written to a folder of their own.
//
// The input is laid out as for patch_run_fuzz: game files (as CutGameFolder
// reads them), then the mod file. The sheet's pixel budget is kept small, so
// that one input takes well under the fuzzer's time limit; past it the sheet
// takes the same paths as past the default budget.
#include <cstdint>
#include <filesystem>

#include "Exception.h"
#include "FuzzFiles.h"
#include "RecordOutcomes.h"
#include "SheetBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    constexpr int64_t kFuzzPixelBudget = int64_t{1} << 18;
    const std::string game = gta3::fuzz::CutGameFolder("game/gta3", data, size);
    const std::string mod = gta3::fuzz::WriteScratch("mod.GTA3_Mod", data, size);
    const fs::path sheet = fs::path(gta3::fuzz::ScratchFolder()) / "sheet";
    std::error_code error;
    fs::remove_all(sheet, error);

    try {
        gta3::TModSheetOptions options;
        options.WithGame = true;
        options.GameFolder = fs::absolute(game).string();
        options.Outcomes = gta3::PredictRecordOutcomes(mod, game).Outcomes;
        options.PixelBudget = kFuzzPixelBudget;
        gta3::WriteSheetPage(gta3::BuildModSheet(mod, sheet, options), sheet);
    } catch (const gta3::Exception&) {
    }
    return 0;
}
