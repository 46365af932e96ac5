/*
 * Writes the example game and two small extra mods to disk, and runs the patcher without a window
 * to get the log lines that the window's log is compared with.
 */
#include "GameFixture.h"

#include "AppTestUtil.h"
#include "ExampleGame.h"
#include "Apply.h"
#include "ArchiveWriter.h"
#include "ManifestWriter.h"
#include "TxdWriter.h"

namespace gta3::test {

GameFixture::GameFixture() {
    WriteExampleGame(dir_.Path());
}

void WriteRoadsAndNight(const std::filesystem::path& folder) {
    const auto write = [&](const char* name, const std::vector<std::pair<TxdTexture, int32_t>>& textures) {
        ArchiveWriter mod;
        ManifestWriter manifest;
        for (const auto& [texture, bits] : textures) {
            mod.Add(texture.name + ".tex", texture.BuildReplacement());
            // The target is chosen by name alone: road goes to generic.txd, any other texture to
            // hud.txd.
            manifest.Add("models\\gta3.dir", texture.name == "road" ? "generic.txd" : "hud.txd", texture.name,
                         texture.name + ".tex", bits);
        }
        // Added after the loop, once the manifest has a record for each texture.
        manifest.AddTo(mod);
        mod.WriteTo((folder / name).string());
    };
    write("Roads.GTA3_Mod", {{Texture32("road", 8, 8, 21), 32}, {Texture16("radar00", 8, 8, 22), 16}});
    write("Night.GTA3_Mod", {{Texture32("road", 8, 8, 31), 32}});
}

std::vector<std::string> PatcherLinesForFreshFixture() {
    const GameFixture fixture;
    struct : TRunObserver {
        void AddLogLine(const std::string& line) override { lines.push_back(line); }
        // Needs a line added before it, as back() has no meaning on an empty list.
        void AppendToLastLogLine(const std::string& suffix) override { lines.back() += suffix; }
        std::vector<std::string> lines;
    } log;
    TApplyRequest request;
    request.ModPath = fixture.ModPath();
    request.BaseFolder = fixture.Folder().string();
    Apply(request, log);
    return log.lines;
}

}  // namespace gta3::test
