#include "GameFixture.h"

#include "AppTestUtil.h"
#include "ExampleGame.h"
#include "Patcher.h"

namespace gta3::test {

GameFixture::GameFixture() {
    WriteExampleGame(dir_.Path());
}

std::vector<std::string> PatcherLinesForFreshFixture() {
    const GameFixture fixture;
    const CurrentFolderGuard folder;
    RecordingLog log;
    FakeChooser chooser;
    chooser.answers.push_back(fixture.ModPath());
    FakeExit exit;
    TPatcher patcher(log, chooser, exit);
    patcher.BuildTables();
    patcher.PatchRun();
    return log.lines;
}

}  // namespace gta3::test
