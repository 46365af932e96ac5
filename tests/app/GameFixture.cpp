#include "GameFixture.h"

#include "AppTestUtil.h"
#include "ExampleGame.h"
#include "Apply.h"

namespace gta3::test {

GameFixture::GameFixture() {
    WriteExampleGame(dir_.Path());
}

std::vector<std::string> PatcherLinesForFreshFixture() {
    const GameFixture fixture;
    struct : TRunObserver {
        void AddLogLine(const std::string& line) override { lines.push_back(line); }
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
