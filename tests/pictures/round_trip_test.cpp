// Export, edit, make --pictures, apply, export again, undo: every kind of
// texture makes the round trip as far as its kind holds the edit, nothing
// outside the edited first levels changes, and undo gives the game back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "Apply.h"
#include "FileSystem.h"
#include "KindsGame.h"
#include "OutputPlace.h"
#include "PatchTestUtil.h"
#include "PictureExport.h"
#include "PictureIndex.h"
#include "PictureMod.h"
#include "PngFile.h"
#include "TempDir.h"
#include "TextureWalk.h"
#include "Undo.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;

// Lists the exported pictures from the index file beside them. The tests take picture paths and
// the Travels mark from these entries instead of building paths themselves.
std::vector<TPictureEntry> IndexOf(const fs::path& pictures) {
    TFileStream file((pictures / kPictureIndexName).string(), TFileMode::ReadDenyWrite);
    return ReadPictureIndex(file);
}

// Decodes a PNG in full. The stream is declared before the reader that works on it, so it is
// closed after the reader is gone.
TPngPicture ReadPicture(const fs::path& path) {
    TFileStream file(path.string(), TFileMode::ReadDenyWrite);
    TPngReader reader(file);
    return reader.ReadPixels();
}

// Encodes in memory before it opens the file, so a picture that fails to encode leaves the one on
// disk as it was. Writing under the exported path is what makes it an edit: Make looks for
// pictures there.
void WritePicture(const fs::path& path, const TPngPicture& picture) {
    const std::vector<uint8_t> bytes = EncodePicture(picture);
    TFileStream file(path.string(), TFileMode::Create);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// An edit as an image editor that converts to RGBA would save it: a
// gradient over the left half, every alpha, the right half as it was.
TPngPicture Drawn(const TPngPicture& before) {
    // Only size and pixels are taken over. Indices and palette of an indexed picture stay behind,
    // so the result is plain RGBA even for an 8-bit texture.
    TPngPicture after;
    after.Width = before.Width;
    after.Height = before.Height;
    after.Rgba = before.Rgba;
    for (uint32_t y = 0; y < after.Height; ++y)
        for (uint32_t x = 0; x < after.Width / 2; ++x) {
            // Four bytes per pixel, rows without padding: in a picture 16 wide, x = 2 and y = 1
            // start at byte (16 + 2) * 4 = 72. The size_t keeps the product from being worked out
            // in 32 bits.
            uint8_t* p = &after.Rgba[(size_t{y} * after.Width + x) * 4];
            // The casts wrap at 256, which gives sharp jumps as well as gradients: x = 7, y = 0
            // makes 259 and is stored as 3.
            p[0] = static_cast<uint8_t>(x * 37 + y * 5);
            p[1] = static_cast<uint8_t>(255 - y * 29);
            p[2] = static_cast<uint8_t>(x * y * 11);
            // Pixel (0, 0) gets alpha 0 while its green is 255. Colours under low alpha are
            // therefore part of the edit, and the weighted error further down takes account of
            // them.
            p[3] = static_cast<uint8_t>((x + y) * 19);
        }
    return after;
}

// Each test gets a game and its export in a temp folder of its own, so it may overwrite pictures
// freely. A test edits files in pictures_, calls Make, and finds the mod at mod_ if one was
// written.
class PicturesRoundTrip : public testing::Test {
protected:
    void SetUp() override {
        test::WriteKindsGame(game_);
        ExportPictures(game_, pictures_);
    }

    TPictureModResult Make(const TPictureModOptions& options = {}) {
        return MakePictureMod(pictures_, game_, mod_, options);
    }

    // Must stay the first member: members are initialised in order of declaration, and the paths
    // below are built from this folder.
    test::TempDir dir_;
    const fs::path root_ = dir_.Path();
    const fs::path game_ = dir_.Path() / "game";
    const fs::path pictures_ = dir_.Path() / "pictures";
    const fs::path mod_ = dir_.Path() / "made.GTA3_Mod";
};

TEST_F(PicturesRoundTrip, UneditedPicturesMakeNoMod) {
    const TPictureModResult result = Make();
    EXPECT_FALSE(result.Written);
    EXPECT_EQ(result.Records, 0);
    EXPECT_EQ(result.Edited, 0);
    EXPECT_TRUE(result.Untravelled.empty());
    // Shows that pictures were really looked at; with an empty index the zeros above would prove
    // nothing.
    EXPECT_GT(result.Pictures, 10);
    EXPECT_FALSE(fs::exists(mod_));
}

// The kinds whose pictures travel, the ones that cannot, and the one that
// has no picture, as the index file says.
TEST_F(PicturesRoundTrip, TheIndexFileSaysWhatTravels) {
    std::map<std::string, TPictureEntry> byName;
    // Keyed by texture name alone, so if two textures shared a name the later entry would win.
    for (const TPictureEntry& e : IndexOf(pictures_)) byName[e.Texture] = e;
    for (const test::TextureKind& kind : test::kKinds) {
        SCOPED_TRACE(kind.name);
        // Checked first because operator[] adds an empty entry for a missing name, and the checks
        // below would then report a misleading failure.
        ASSERT_TRUE(byName.contains(kind.name));
        EXPECT_TRUE(byName[kind.name].Travels) << byName[kind.name].Why;
        EXPECT_TRUE(fs::exists(pictures_ / byName[kind.name].Picture));
    }
    EXPECT_EQ(byName["mip8888"].Levels, 2u);
    EXPECT_EQ(byName["pal888"].Kind, "8-bit palette (888)");
    // A loose TXD becomes a folder under its own path in the game, a TXD from an archive a folder
    // below the name of the .dir file. The index writes both with forward slashes.
    EXPECT_EQ(byName["radar"].Picture, "txd/hud.txd/radar.png");
    EXPECT_EQ(byName["8888"].Picture, "models/gta3.dir/kinds.txd/8888.png");
    EXPECT_FALSE(byName["pal4"].Travels);
    EXPECT_NE(byName["pal4"].Why.find("4-bit palette"), std::string::npos) << byName["pal4"].Why;
    EXPECT_FALSE(byName["lum8"].Travels);
    // A texture without a picture still has its entry, with an empty path and the reason in Why.
    EXPECT_TRUE(byName["dxt"].Picture.empty());
    EXPECT_NE(byName["dxt"].Why.find("DXT1"), std::string::npos) << byName["dxt"].Why;
    // Past kinds the patch run does not walk: exported, but it cannot travel.
    EXPECT_FALSE(byName["after"].Travels);
    EXPECT_FALSE(byName["after"].Picture.empty());
    EXPECT_NE(byName["after"].Why.find("does not reach it"), std::string::npos) << byName["after"].Why;
}

TEST_F(PicturesRoundTrip, EditedPicturesArriveInTheGameWithinTheirKindAndUndoGivesItBack) {
    // Draw into every picture that travels: the 8-bit ones as RGBA of at
    // most 256 colours (pal8888: its colours become the palette), of more
    // (radar, 32x32: quantized), and indexed with its palette reordered
    // (pal888: kept as it is).
    std::map<std::string, TPngPicture> edited;
    for (const TPictureEntry& e : IndexOf(pictures_)) {
        if (!e.Travels) continue;
        const TPngPicture before = ReadPicture(pictures_ / e.Picture);
        TPngPicture after = Drawn(before);
        if (e.Texture == "pal888") {
            // Moves palette entry i to 255 - i and each index with it. A pixel of index 3 now has
            // index 252, where its old colour lies, so the reordering alone changes no pixel.
            after = before;
            for (size_t i = 0; i < after.Indices.size(); ++i) after.Indices[i] = static_cast<uint8_t>(255 - after.Indices[i]);
            std::vector<uint8_t> reversed(after.Palette.size());
            for (size_t i = 0; i < 256; ++i) std::copy_n(&after.Palette[i * 4], 4, &reversed[(255 - i) * 4]);
            after.Palette = reversed;
            // Entry 0 held the colour of entry 255 before the reversal. Flipping the top bit of
            // its red changes the pixels that had index 255 and no others.
            after.Palette[0] ^= 0x80;  // and one colour changed
            // Rgba has to follow the new palette and indices, because the comparison after the
            // second export reads its wanted values from it.
            for (size_t i = 0; i < after.Indices.size(); ++i)
                std::copy_n(&after.Palette[after.Indices[i] * 4u], 4, &after.Rgba[i * 4]);
        }
        WritePicture(pictures_ / e.Picture, after);
        // Kept by texture name: its size is the number of records expected, and its keys say which
        // textures may differ later.
        edited[e.Texture] = after;
    }
    const TPictureModResult result = Make();
    ASSERT_TRUE(result.Written);
    EXPECT_EQ(result.Records, static_cast<int>(edited.size()));
    // front() is evaluated only when the expectation fails, that is when the list has an entry, so
    // an empty list does no harm here.
    EXPECT_TRUE(result.Untravelled.empty()) << result.Untravelled.front().What;
    std::vector<std::string> notes;
    // Notes tell of a loss in a picture that did travel; Untravelled lists those that did not. An
    // edit can thus have a note and a record as well.
    for (const TUntravelled& n : result.Notes) notes.push_back(n.What);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "kinds.txd/mip8888: later mip levels keep the old picture"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "kinds.txd/888: alpha dropped: the texture has none"), notes.end());

    const fs::path player = root_ / "player";
    // The mod is applied to a copy, so game_ stays untouched for the byte comparisons at the end.
    fs::copy(game_, player, fs::copy_options::recursive);
    test::RecordingLog log;
    TApplyRequest request;
    request.ModPath = mod_.string();
    request.BaseFolder = player.string();
    const TRunSummary run = Apply(request, log);
    EXPECT_EQ(run.TexturesWritten, static_cast<int>(edited.size())) << log.Text();

    // Exported again: each within what its kind holds of the edit.
    const fs::path again = root_ / "again";
    // A folder of its own, because pictures_ holds the edited pictures.
    ExportPictures(player, again);
    for (const TPictureEntry& e : IndexOf(again)) {
        if (!edited.contains(e.Texture)) continue;
        SCOPED_TRACE(e.Texture);
        const std::vector<uint8_t>& want = edited[e.Texture].Rgba;
        const std::vector<uint8_t> got = ReadPicture(again / e.Picture).Rgba;
        ASSERT_EQ(got.size(), want.size());
        const bool alpha = e.Kind.find("8888") != std::string::npos || e.Kind.find("1555") != std::string::npos ||
                           e.Kind.find("4444") != std::string::npos;
        // Distance between neighbouring values of a channel: 255 / 15 = 17 for four bits, about 8
        // for five bits, 0 where bytes must come back exactly. The test for 4444 comes first,
        // since the test for "16" would give that kind 8.
        const int step = e.Kind.find("4444") != std::string::npos ? 17 : e.Kind.starts_with("16") ? 8 : 0;
        double squared = 0;
        double weighted = 0;  // colour errors weighed by the pixel's alpha
        for (size_t i = 0; i < got.size(); ++i) {
            const bool isAlpha = i % 4 == 3;
            int target = want[i];
            // A kind without alpha reads back opaque whatever alpha was drawn.
            if (isAlpha && !alpha) target = 255;
            // One bit of alpha splits at 128: a drawn 127 is wanted back as 0, a drawn 128 as 255.
            if (isAlpha && e.Kind == "16-bit 1555") target = want[i] >= 128 ? 255 : 0;
            const int d = got[i] - target;
            squared += double(d) * d;
            // i | 3 is the alpha byte of the pixel that byte i belongs to: for i = 5 it is 7. A
            // colour error under alpha 0 counts nothing and under 255 in full, while an error in
            // alpha itself has weight 1.
            weighted += double(d) * d * (isAlpha ? 1.0 : want[i | 3] / 255.0);
            // Palette kinds are judged by their mean error below, since quantizing may move a
            // single byte further than a fixed step.
            if (e.Kind.starts_with("8-bit")) continue;
            // Half a step in whole numbers plus one for rounding: 17 gives 9, 8 gives 5, and the
            // six-bit green of 565 with its step of 4 gives 3. The single alpha bit of 1555 gets
            // no leeway.
            const int allowed = isAlpha && e.Kind == "16-bit 1555" ? 0 : (e.Kind == "16-bit 565" && i % 4 == 1 ? 4 : step) / 2 + 1;
            ASSERT_LE(std::abs(d), step == 0 ? 0 : allowed) << "byte " << i;
        }
        if (e.Kind.starts_with("8-bit")) {
            const double mean = squared / double(got.size());
            const double meanWeighted = weighted / double(got.size());
            std::printf("[ %s ] %s: mean squared error %.2f per channel (%.2f with colours weighed by alpha)\n",
                        e.Texture.c_str(), e.Kind.c_str(), mean, meanWeighted);
            if (e.Texture != "radar") {
                EXPECT_EQ(mean, 0.0);  // no more colours than a palette holds
            }
            // Far below what pixels mapped to wrong entries would cost (the
            // radar's 1,024 pixels hold over 512 colours of random alpha).
            EXPECT_LT(meanWeighted, 300.0);
        }
    }

    // Nothing but the first levels of the edited textures changed.
    TTextureWalk before(game_.string(), "models\\gta3.dir");
    const std::vector<uint8_t> original = test::ReadFileBytes(game_ / "models/gta3.img");
    const std::vector<uint8_t> written = test::ReadFileBytes(player / "models/gta3.img");
    ASSERT_EQ(original.size(), written.size());
    // One flag per byte of the archive. The records of edited textures are opened by their place
    // in the unpatched game, which holds for the patched file too because both have the same size.
    std::vector<bool> mayChange(original.size(), false);
    for (const TWalkedTexture& t : before.Textures())
        if (edited.contains(t.Name))
            for (int64_t i = t.FPos; i < t.FPos + t.RecordLength; ++i) mayChange[static_cast<size_t>(i)] = true;
    for (size_t i = 0; i < original.size(); ++i)
        if (!mayChange[i]) {
            ASSERT_EQ(original[i], written[i]) << "byte " << i << " changed outside an edited first level";
        }

    TUndo(DiskFileSystem(), player.string()).UndoRuns(false, false);
    EXPECT_EQ(test::ReadFileBytes(player / "models/gta3.img"), original);
    // The radar lies in this loose TXD and not in the archive, so undo has to be checked in both
    // files.
    EXPECT_EQ(test::ReadFileBytes(player / "txd/hud.txd"), test::ReadFileBytes(game_ / "txd/hud.txd"));
}

TEST_F(PicturesRoundTrip, WhatCannotTravelIsReportedAndTheRestStillTravels) {
    std::map<std::string, TPictureEntry> byName;
    for (const TPictureEntry& e : IndexOf(pictures_)) byName[e.Texture] = e;
    // Another size; a texture marked "cannot travel"; no PNG; a damaged one.
    TPngPicture bigger;
    // Twice the width of the 16x8 texture, with pixels to match, so the size is the only thing
    // wrong with this PNG.
    bigger.Width = 32;
    bigger.Height = 8;
    bigger.Rgba.assign(32 * 8 * 4, 9);
    WritePicture(pictures_ / byName["8888"].Picture, bigger);
    WritePicture(pictures_ / byName["after"].Picture, Drawn(ReadPicture(pictures_ / byName["after"].Picture)));
    test::WriteFileBytes(pictures_ / byName["565"].Picture, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    std::vector<uint8_t> damaged = test::ReadFileBytes(pictures_ / byName["4444"].Picture);
    // The closing IEND chunk of a PNG is 12 bytes, so this cuts it off and 18 bytes before it. The
    // signature stays, and the damage shows only while the file is read.
    damaged.resize(damaged.size() - 30);
    test::WriteFileBytes(pictures_ / byName["4444"].Picture, damaged);
    // And one that travels.
    WritePicture(pictures_ / byName["1555"].Picture, Drawn(ReadPicture(pictures_ / byName["1555"].Picture)));

    const TPictureModResult result = Make();
    EXPECT_TRUE(result.Written);
    // Four bad pictures do not stop the mod: the one good edit is its single record.
    EXPECT_EQ(result.Records, 1);
    std::vector<std::string> lines;
    for (const TUntravelled& u : result.Untravelled) lines.push_back(u.GameFile + ": " + u.What);
    // An assertion and not an expectation, because the lines are indexed below. Their order is not
    // that of the edits above: "after" was drawn second and is reported last.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "models\\gta3.dir: kinds.txd/8888: the picture is 32x8, the texture 16x8");
    // Only the start is compared, because the rest is libpng's own message.
    EXPECT_TRUE(lines[1].starts_with("models\\gta3.dir: kinds.txd/565: the picture is no PNG or is damaged: libpng: ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("models\\gta3.dir: kinds.txd/4444: the picture is no PNG or is damaged: libpng: ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("models\\gta3.dir: odd.txd/after: it was marked \"cannot travel\" at export: ")) << lines[3];
}

TEST_F(PicturesRoundTrip, OutputsInsideWhatIsReadAreRefused) {
    EXPECT_THROW(ExportPictures(game_, game_ / "models" / "pictures"), EOutputOverInput);
    // The refusal has to come before anything is created in the game folder.
    EXPECT_FALSE(fs::exists(game_ / "models" / "pictures"));
    // The mod may lie neither in the game folder nor among the pictures, as both are read to make
    // it.
    EXPECT_THROW(MakePictureMod(pictures_, game_, game_ / "x.GTA3_Mod", {}), EOutputOverInput);
    EXPECT_THROW(MakePictureMod(pictures_, game_, pictures_ / "x.GTA3_Mod", {}), EOutputOverInput);
}

}  // namespace
}  // namespace gta3
