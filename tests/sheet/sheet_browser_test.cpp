// A sheet as a browser shows it: Debian's Chromium, headless, takes a
// screenshot of the page, which must show both pictures of a record scaled
// up pixel for pixel. Without Chromium the test is skipped, except in CI
// (CI=true), where it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "PatchTestUtil.h"
#include "PngReader.h"
#include "SheetBuilder.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;

// A 16 × 16 texture of one opaque colour.
test::TxdTexture Plain(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
    test::Bytes rgba;
    for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    return test::PaintedTexture(name, 16, 16, 32, rgba);
}

// Pixels within 3 of the colour in every channel.
size_t CountNear(const test::PngPicture& picture, uint8_t r, uint8_t g, uint8_t b) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        count += std::abs(picture.rgba[i] - r) <= 3 && std::abs(picture.rgba[i + 1] - g) <= 3 &&
                 std::abs(picture.rgba[i + 2] - b) <= 3;
    return count;
}

bool HaveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

TEST(SheetInBrowser, ChromiumShowsBothPicturesScaledUp) {
    if (!HaveChromium()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "chromium is not installed (tools/deps.sh test installs it)";
        GTEST_SKIP() << "chromium is not installed";
    }
    test::TempDir dir;
    test::TxdWriter hud;
    hud.Add(Plain("radar", 0, 200, 0));
    dir.Write("game/txd/hud.txd", hud.Build());
    test::ArchiveWriter mod;
    mod.Add("radar.tex", Plain("radar", 200, 0, 200).BuildReplacement());
    test::ManifestWriter manifest;
    manifest.Add("hud.txd", "hud.txd", "radar", "radar.tex", 32);
    manifest.AddTo(mod);
    const std::string modFile = (dir.Path() / "m.GTA3_Mod").string();
    mod.WriteTo(modFile);
    const fs::path out = dir.Path() / "sheet";
    TModSheetOptions options;
    options.WithGame = true;
    options.GameFolder = (dir.Path() / "game").string();
    WriteSheetPage(BuildModSheet(modFile, out, options), out);

    const fs::path shot = dir.Path() / "shot.png";
    const std::string command =
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync --user-data-dir='" +
        (dir.Path() / "profile").string() + "' --screenshot='" + shot.string() +
        "' --window-size=1000,700 'file://" + (out / "index.html").string() + "' >'" +
        (dir.Path() / "chromium.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::exists(shot));
    ASSERT_GT(fs::file_size(shot), 0u);

    const test::PngPicture picture = test::ReadPng(shot.string());
    EXPECT_EQ(picture.width, 1000u);
    EXPECT_EQ(picture.height, 700u);
    // Each 16 × 16 picture shows as 128 × 128 pixels of its colour.
    EXPECT_GE(CountNear(picture, 0, 200, 0), 128u * 128u * 9 / 10);
    EXPECT_GE(CountNear(picture, 200, 0, 200), 128u * 128u * 9 / 10);
}

}  // namespace
}  // namespace gta3
