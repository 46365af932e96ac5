// libFuzzer target: a whole patch run over a game folder cut from the input.
//
// The input is a list of game files (laid out as CutGameFolder reads them),
// then the mod file. Seeds made from whole-run test games keep their file
// names, so their manifests find the files. The files are written anew for
// each input: a run's writes do not carry over.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "FuzzFiles.h"
#include "Patcher.h"

namespace {

class NullLog final : public gta3::TLogSink {
public:
    void AddLogLine(const std::string&) override {}
    void AppendToLastLogLine(const std::string&) override {}
    void ClearLog() override {}
};

class GivenMod final : public gta3::TFileChooser {
public:
    GivenMod(std::string mod, std::string folder) : mod_(std::move(mod)), folder_(std::move(folder)) {}
    std::optional<std::string> ChooseModFile() override {
        std::filesystem::current_path(folder_);
        return mod_;
    }

private:
    std::string mod_, folder_;
};

class NoExit final : public gta3::TProgramExit {
public:
    void ExitProgram(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const std::string game = gta3::fuzz::CutGameFolder("game/gta3", data, size);
    const std::string mod = gta3::fuzz::WriteScratch("mod.GTA3_Mod", data, size);

    // The run makes the game folder current, as the dialog does; libFuzzer
    // reads its corpus by relative names, so the folder is given back.
    struct CurrentFolderGuard {
        fs::path saved = fs::current_path();
        ~CurrentFolderGuard() { fs::current_path(saved); }
    } guard;
    NullLog log;
    GivenMod chooser(mod, game);
    NoExit exit;
    gta3::TPatcher patcher(log, chooser, exit);
    try {
        patcher.PatchRun();
    } catch (const gta3::Exception&) {
    }
    return 0;
}
