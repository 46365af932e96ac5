// libFuzzer target: a whole patch run over a game folder cut from the input.
//
// The input is a list of game files, then the mod file:
//   1  n   name length; 0 ends the list (at most 6 files)
//   n      the file's path under the game folder ("/" between folders);
//          bytes other than letters, digits, ".", "_", "-" and "/" become "_",
//          and so does a path that would leave the folder
//   4      uint32 length of the file (what is left, if less)
//   .      its bytes
// The rest of the input is the mod file. Seeds made from whole-run test
// games keep their file names, so their manifests find the files. The files
// are written anew for each input: a run's writes do not carry over.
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

std::string SafeName(const uint8_t* bytes, size_t length) {
    std::string name;
    for (size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(bytes[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-' || c == '/';
        name += plain ? c : '_';
    }
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return "_" + name + "_";
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const fs::path game = fs::path(gta3::fuzz::ScratchFolder()) / "game";
    std::error_code error;
    fs::remove_all(game, error);
    fs::create_directories(game / "gta3", error);
    for (int file = 0; file < 6 && size > 0 && data[0] != 0; ++file) {
        const size_t nameLength = data[0];
        if (size < 1 + nameLength + 4) break;
        const std::string name = SafeName(data + 1, nameLength);
        data += 1 + nameLength;
        size -= 1 + nameLength;
        const size_t length = std::min<size_t>(
            size - 4, data[0] | size_t{data[1]} << 8 | size_t{data[2]} << 16 | size_t{data[3]} << 24);
        data += 4;
        size -= 4;
        // A name the file system refuses (a part over 255 bytes, say) makes
        // no file, as a game folder could not hold it either.
        gta3::fuzz::WriteScratch("game/gta3/" + name, data, length);
        data += length;
        size -= length;
    }
    if (size > 0 && data[0] == 0) {
        ++data;
        --size;
    }
    const std::string mod = gta3::fuzz::WriteScratch("mod.GTA3_Mod", data, size);

    // The run makes the game folder current, as the dialog does; libFuzzer
    // reads its corpus by relative names, so the folder is given back.
    struct CurrentFolderGuard {
        fs::path saved = fs::current_path();
        ~CurrentFolderGuard() { fs::current_path(saved); }
    } guard;
    NullLog log;
    GivenMod chooser(mod, (game / "gta3").string());
    NoExit exit;
    gta3::TPatcher patcher(log, chooser, exit);
    try {
        patcher.PatchRun();
    } catch (const gta3::Exception&) {
    }
    return 0;
}
