// The example game (see ExampleGame.h) in a temporary folder of its own.
#pragma once

#include <string>
#include <vector>

#include "FormServices.h"
#include "TempDir.h"

namespace gta3::test {

class GameFixture {
public:
    GameFixture();

    const std::filesystem::path& Folder() const { return dir_.Path(); }
    std::string ModPath() const { return (dir_.Path() / "example.GTA3_Mod").string(); }
    std::string ImgPath() const { return (dir_.Path() / "models" / "gta3.img").string(); }

private:
    TempDir dir_;
};

// Two more mods for the example game in `folder`: Roads.GTA3_Mod writes road
// and radar00 (which the example mod leaves alone), Night.GTA3_Mod writes
// road over it.
void WriteRoadsAndNight(const std::filesystem::path& folder);

// The log as a list of lines.
class RecordingLog final : public TLogSink {
public:
    void AddLogLine(const std::string& line) override { lines.push_back(line); }
    void AppendToLastLogLine(const std::string& suffix) override { lines.back() += suffix; }
    void ClearLog() override { lines.clear(); }

    std::vector<std::string> lines;
};

// The lines of one run of the Patcher itself over a fresh fixture, with a
// log of its own (no window).
std::vector<std::string> PatcherLinesForFreshFixture();

}  // namespace gta3::test
