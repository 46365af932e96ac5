// libFuzzer target: a whole patch run over a game folder cut from the input.
//
// The input is a list of game files (laid out as CutGameFolder reads them),
// then the mod file. Seeds made from whole-run test games keep their file
// names, so their manifests find the files. The files are written anew for
// each input: a run's writes do not carry over.
#include <cstdint>
#include <filesystem>

#include "FuzzFiles.h"
#include "Apply.h"

namespace {

class NullLog final : public gta3::TRunObserver {
public:
    void AddLogLine(const std::string&) override {}
    void AppendToLastLogLine(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    gta3::TApplyRequest request;
    request.BaseFolder = fs::absolute(gta3::fuzz::CutGameFolder("game/gta3", data, size)).string();
    request.ModPath = gta3::fuzz::WriteScratch("mod.GTA3_Mod", data, size);
    NullLog log;
    try {
        gta3::Apply(request, log);
    } catch (const gta3::Exception&) {
    }
    return 0;
}
