// Texture sheets of a generated mod and game folder: every record named in
// manifest order, pictures where the bytes allow and the reason where not,
// every link to a PNG that is there.
#include "SheetBuilder.h"

#include <gtest/gtest.h>

#include <set>

#include "Apply.h"
#include "GameFileSearch.h"
#include "GameTextures.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "PatchTestUtil.h"
#include "PngReader.h"
#include "RecordOutcomes.h"
#include "TempDir.h"
#include "TextureDecode.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TxdTexture;
using test::TxdWriter;

constexpr const char* kOdd = "a<b>&\"c";  // a name that needs escaping

// Starts from a 16-bit texture and turns it into a DXT1 one. The pixel bytes are cut to 8 because
// a 4 x 4 picture is a single DXT1 block of that size.
TxdTexture Compressed(const std::string& name) {
    TxdTexture t = test::Texture16(name, 4, 4);
    t.rasterFormat = test::kFormat565;
    t.compression = 1;
    t.mipLevels[0].resize(8);
    return t;
}

// A game folder (an IMG with three TXDs, a lone TXD) and a mod for it whose
// records meet every case a sheet cell has.
class SheetScene : public testing::Test {
protected:
    // Builds the game folder first, then the mod. Tests address the records by zero-based row,
    // while the remarks beside the manifest count from 1.
    void SetUp() override {
        TxdWriter generic;
        generic.Add(test::Texture32("road", 4, 4, 1));
        generic.Add(test::PalettedTexture(kOdd, 3, 2, 2));
        TxdWriter other;
        other.Add(Compressed("dxt"));
        TxdWriter bad;
        TxdTexture broken = test::Texture32("broken", 4, 4, 3);
        // This is 2147483632 in decimal, the number the note for this texture must quote. Only the
        // length field lies, so the size and kind in the header stay readable.
        broken.dataLength = 0x7FFFFFF0;  // far beyond the file
        bad.Add(broken);
        test::ImgWriter img;
        img.Add("generic.txd", generic.Build());
        img.Add("other.txd", other.Build());
        img.Add("bad.txd", bad.Build());
        fs::create_directories(dir.Path() / "game/models");
        img.WriteTo((dir.Path() / "game/models/gta3.dir").string());
        TxdWriter hud;
        hud.Add(test::PalettedTexture("radar", 8, 8, 4));
        // The file lies in the txd folder while the manifest names it without one, so records 3
        // and 4 depend on the search through the game folder.
        dir.Write("game/txd/hud.txd", hud.Build());
        // Kept so that a test can decode the game's texture itself and compare it with the picture
        // on the sheet.
        gameRoad = generic.textures[0].BuildReplacement();

        test::ArchiveWriter mod;
        // Made with 11 where the game's road has 1, so that a sheet with its two columns swapped
        // would be noticed.
        newRoad = test::Texture32("road", 4, 4, 11).BuildReplacement();
        mod.Add("road.tex", newRoad, 4);
        mod.Add("odd.tex", test::PalettedTexture(kOdd, 3, 2, 12).BuildReplacement(), 1);
        mod.Add("radar.tex", test::PalettedTexture("radar", 8, 8, 13).BuildReplacement(), 2);
        mod.Add("dxt.tex", Compressed("dxt").BuildReplacement());
        mod.Add("broken.tex", test::Texture32("broken", 4, 4, 14).BuildReplacement());
        // compass.tex is named below but was not added to the mod above, which gives record 4 a
        // missing replacement as well as a missing game texture.
        test::ManifestWriter manifest;
        manifest.Add("models\\gta3.dir", "generic.txd", "road", "road.tex", 32);      // 1 both shown
        manifest.Add("models\\gta3.dir", "generic.txd", kOdd, "odd.tex", 8);          // 2 both shown
        manifest.Add("hud.txd", "HUD.TXD", "Radar", "radar.tex", 8);                  // 3 found ignoring case
        manifest.Add("hud.txd", "hud.txd", "compass", "compass.tex", 32);             // 4 neither there
        manifest.Add("models\\gta3.dir", "generic.txd", "road", "road.tex", 8);       // 5 Bits disagree
        manifest.Add("models\\missing.dir", "generic.txd", "road", "road.tex", 32);   // 6 no game file
        manifest.Add("models\\gta3.dir", "other.txd", "dxt", "dxt.tex", 16);          // 7 compressed
        manifest.Add("models\\gta3.dir", "bad.txd", "broken", "broken.tex", 32);      // 8 game's length wrong
        // The manifest travels inside the archive, so it has to be added before the archive is
        // written.
        manifest.AddTo(mod);
        modFile = (dir.Path() / "test.GTA3_Mod").string();
        mod.WriteTo(modFile);
        out = dir.Path() / "sheet";
    }

    // The mod's sheet with the game, looked up from the game folder as the
    // command line does it.
    TSheet ModSheetWithGame(std::vector<std::optional<TRecordOutcome>> outcomes = {}) {
        TModSheetOptions options;
        options.WithGame = true;
        options.GameFolder = (dir.Path() / "game").string();
        // Outcomes are matched to records by position. The empty default leaves each row without
        // one.
        options.Outcomes = std::move(outcomes);
        // Building the sheet already writes its PNGs to the output folder; the HTML page is a
        // separate step, done by Page.
        return BuildModSheet(modFile, out, options);
    }

    // Reads the page back from index.html, so the tests see what reached the disk and not just the
    // string that was built. The sheet must have been built into the same folder for its links to
    // lead anywhere.
    std::string Page(const TSheet& sheet) {
        WriteSheetPage(sheet, out);
        const Bytes bytes = test::ReadFileBytes(out / "index.html");
        return std::string(bytes.begin(), bytes.end());
    }

    test::TempDir dir;
    std::string modFile;
    fs::path out;
    // Replacement bytes of the road texture as the game has it and as the mod brings it, the
    // expected contents of row 1's two pictures.
    Bytes gameRoad, newRoad;
};

// The PNGs a page links to (href and src), each named once.
std::set<std::string> LinkedFiles(const std::string& html) {
    // A set, because a picture can be both the target of a link and the source of an image, and
    // several rows can share it.
    std::set<std::string> files;
    // The leading space makes the attribute name match as a whole, not as the tail of a longer
    // one.
    for (const std::string attribute : {" href=\"", " src=\""}) {
        for (size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at)) {
            // Moves to the first character of the value, which also lets the next search go on
            // behind this match. For src="001-after-road.png" the text up to the closing quote is
            // 001-after-road.png.
            at += attribute.size();
            files.insert(html.substr(at, html.find('"', at) - at));
        }
    }
    return files;
}

TEST_F(SheetScene, ModSheetShowsEachRecordsPicturesOrWhyNot) {
    const TSheet sheet = ModSheetWithGame();
    // Fatal on purpose: the loop below indexes the rows by the table of expectations.
    ASSERT_EQ(sheet.Rows.size(), 8u);
    EXPECT_EQ(sheet.PictureColumns, (std::vector<std::string>{"Before (game)", "After (mod)"}));
    struct Expected {
        const char* texture;
        const char* before;  // "" when shown, else a part of the note
        const char* after;
        const char* size;
        const char* kind;
    };
    // Row 5 asks for 8 bits, which means 116 bytes of header and 256 palette entries of four
    // bytes, 1140 in all, while the 32-bit replacement has only the 116. Row 4 has no size or kind
    // because both sides are absent; row 6 has them although there is no game file to read.
    const Expected expected[] = {
        {"road", "", "", "4x4", "32-bit 8888"},
        {kOdd, "", "", "3x2", "8-bit palette (8888)"},
        {"Radar", "", "", "8x8", "8-bit palette (8888)"},
        {"compass", "has no texture hud.txd/compass", "The mod holds no entry compass.tex", "", ""},
        {"road", "", "Bits call for a header of 1140 bytes, the texture's raster format for one of 116", "4x4",
         "32-bit 8888"},
        {"road", "The game file cannot be read: EFOpenError", "", "4x4", "32-bit 8888"},
        {"dxt", "DXT1 compressed", "DXT1 compressed", "4x4", "DXT1 compressed"},
        {"broken", "data length 2147483632 disagrees", "", "4x4", "32-bit 8888"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i + 1);
        const TSheetRow& row = sheet.Rows[i];
        // The name keeps the manifest's spelling: row 3 says Radar although the game's texture is
        // called radar.
        EXPECT_EQ(row.TextureName, expected[i].texture);
        EXPECT_EQ(row.Size, expected[i].size);
        EXPECT_EQ(row.Kind, expected[i].kind);
        ASSERT_EQ(row.Pictures.size(), 2u);
        // Side 0 is the game's picture and side 1 the mod's, in the order of the column headings.
        for (int side = 0; side < 2; ++side) {
            const TSheetPicture& picture = row.Pictures[static_cast<size_t>(side)];
            const std::string note = side == 0 ? expected[i].before : expected[i].after;
            if (note.empty()) {
                EXPECT_TRUE(fs::exists(out / picture.File)) << picture.File;
            } else {
                // A cell has either a file or a reason. The note only has to contain the expected
                // part, so paths and other details around it may vary.
                EXPECT_EQ(picture.File, "");
                EXPECT_NE(picture.Note.find(note), std::string::npos) << picture.Note;
            }
        }
        EXPECT_FALSE(row.Outcome);
    }
    // The game's texture and the replacement, each as its own bytes decode.
    EXPECT_EQ(test::ReadPng((out / sheet.Rows[0].Pictures[0].File).string()).rgba, DecodeTexture(gameRoad).Rgba);
    EXPECT_EQ(test::ReadPng((out / sheet.Rows[0].Pictures[1].File).string()).rgba, DecodeTexture(newRoad).Rgba);
    // Replacements are shown in rows 1, 2, 3, 6 and 8, game textures in rows 1, 2, 3 and 5. Cells
    // are counted, not files, so a shared picture counts in each row that shows it.
    EXPECT_EQ(sheet.Summary, "8 records in manifest order; 5 replacements shown, 4 game textures shown beside them.");
}

TEST_F(SheetScene, PageNamesEveryRecordAndLinksOnlyPicturesThatExist) {
    const std::string html = Page(ModSheetWithGame());
    for (const char* name : {"road", "a&lt;b&gt;&amp;&quot;c", "Radar", "compass", "broken", "dxt",
                             "models\\missing.dir", "HUD.TXD", "other.txd", "bad.txd"})
        EXPECT_NE(html.find("<td>" + std::string(name) + "</td>"), std::string::npos) << name;
    // The raw name must not turn up in attributes either, where its quote would end the value
    // early.
    EXPECT_EQ(html.find(kOdd), std::string::npos);

    const std::set<std::string> linked = LinkedFiles(html);
    std::set<std::string> written;
    // The page itself lies in the same folder, hence the filter on the extension.
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".png") written.insert(entry.path().filename().string());
    // Equality works both ways: no link without a file and no PNG that nothing links to. Nine
    // cells show a picture, and two of them reuse one from an earlier row, which leaves seven
    // files.
    EXPECT_EQ(linked, written);
    // Rows 1 and 6 show the same replacement entry, rows 1 and 5 the same
    // game texture: each of those pictures is written once.
    EXPECT_EQ(linked.size(), 7u);
    // Self-contained: nothing fetched from elsewhere.
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

// With the mod applied once already, showing it again tells, per record it
// would write, the earlier run it would write over, and once per run on the
// side.
TEST_F(SheetScene, RecordsOverAnEarlierRunNameIt) {
    TApplyRequest request;
    request.ModPath = modFile;
    request.BaseFolder = (dir.Path() / "game").string();
    test::RecordingLog log;
    // This really changes the game folder of the scene. The prediction below needs the traces of
    // that run, so the order of the two cannot be swapped.
    Apply(request, log);

    const TPredictedRun predicted = PredictRecordOutcomes(modFile, (dir.Path() / "game").string());
    ASSERT_EQ(predicted.ConflictLines.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows the comma is left open, since it can
    // differ from run to run.
    EXPECT_EQ(predicted.ConflictLines[0].rfind("overwrites 4 textures of run 1 (test.GTA3_Mod, ", 0), 0u)
        << predicted.ConflictLines[0];
    ASSERT_EQ(predicted.Overwrites.size(), 8u);
    // The four records that write something, which agrees with the count in the conflict line.
    // Record 7 is among them: a compressed texture can be replaced although it cannot be shown.
    for (size_t i : {0u, 1u, 2u, 6u}) EXPECT_EQ(predicted.Overwrites[i].rfind("overwrites run 1 (test.GTA3_Mod, ", 0), 0u) << i;
    // These records write nothing, so there is nothing they could overwrite; their place in the
    // list is kept with an empty string.
    for (size_t i : {3u, 4u, 5u, 7u}) EXPECT_EQ(predicted.Overwrites[i], "") << i;

    TModSheetOptions options;
    options.WithGame = true;
    options.GameFolder = (dir.Path() / "game").string();
    // Both lists run parallel to the records and come from the same prediction, so a row's outcome
    // and its overwrite note belong together.
    options.Outcomes = predicted.Outcomes;
    options.Overwrites = predicted.Overwrites;
    const std::string html = Page(BuildModSheet(modFile, out, options));
    EXPECT_NE(html.find("<br><span class=\"overwrites\">overwrites run 1 (test.GTA3_Mod, "), std::string::npos);
}

TEST_F(SheetScene, OutcomesStandInTheirRecordsRowsAndTheRestAreUnknown) {
    const std::string ok = "Check OK, Injecting generic.txd/road  - OK!";
    const std::string skip = "--> Skipping:  not found : hud.txd/compass";
    // Only four of the eight places are given. Rows 2 and 3 are explicitly empty and rows 5 to 8
    // lie past the end of the list; both must be treated as unknown.
    const TSheet sheet = ModSheetWithGame({TRecordOutcome{0, TRecordKind::Written, ok, "generic.txd/road"}, std::nullopt,
                                           std::nullopt,
                                           TRecordOutcome{3, TRecordKind::TextureNotFound, skip, "hud.txd/compass"}});
    EXPECT_EQ(sheet.Rows[0].Outcome, ok);
    EXPECT_EQ(sheet.Rows[3].Outcome, skip);
    const std::string html = Page(sheet);
    // In plain words, the log line as the tooltip.
    EXPECT_NE(html.find("<td class=\"ok\" title=\"" + ok + "\">would be written</td>"), std::string::npos) << html;
    // The log line is escaped inside the title attribute, so its arrow appears as --&gt; in the
    // page source.
    EXPECT_NE(html.find("<td class=\"skip\" title=\"--&gt; Skipping:  not found : hud.txd/compass\">skipped: the game "
                        "file has no texture hud.txd/compass</td>"),
              std::string::npos);
    // Two empty places and four missing ones make six. The search resumes one character behind
    // each hit, or it would find the same cell forever.
    size_t unknown = 0;
    for (size_t at = 0; (at = html.find(">unknown</td>", at)) != std::string::npos; ++at) ++unknown;
    EXPECT_EQ(unknown, 6u);
}

// The top says which game folder was compared and when; a game file found
// elsewhere than the manifest names it shows where.
TEST_F(SheetScene, PageSaysWhatItComparedAndWhereGameFilesWereFound) {
    const std::string html = Page(ModSheetWithGame());
    // The path is made canonical because the temporary folder may be reached through a symbolic
    // link. Only the first two digits of the year are compared, which keeps the test independent
    // of the clock.
    const std::string source = "<p class=\"source\">Compared with the game folder " +
                               fs::canonical(dir.Path() / "game").string() + "; made 20";
    EXPECT_NE(html.find(source), std::string::npos);
    EXPECT_NE(html.find("<td>hud.txd<br><span class=\"found\">found as txd\\hud.txd</span></td>"), std::string::npos)
        << html;
    // A file found exactly where the manifest names it gets no extra remark, and neither does one
    // that was not found.
    EXPECT_NE(html.find("<td>models\\gta3.dir</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>models\\missing.dir</td>"), std::string::npos);

    // Without a game folder there is nothing to compare with, so the sentence starts with the date
    // and no place of discovery is given.
    const std::string alone = Page(BuildModSheet(modFile, out, {}));
    EXPECT_NE(alone.find("<p class=\"source\">Made 20"), std::string::npos);
    EXPECT_EQ(alone.find("found as"), std::string::npos);
}

TEST_F(SheetScene, WithoutTheGameOnlyTheReplacementsShow) {
    const TSheet sheet = BuildModSheet(modFile, out, {});
    EXPECT_EQ(sheet.PictureColumns, std::vector<std::string>{"After (mod)"});
    // The page has to follow this flag; the last check makes sure the wording for outcomes is gone
    // from the HTML as well.
    EXPECT_FALSE(sheet.ShowOutcome);
    ASSERT_EQ(sheet.Rows.size(), 8u);
    for (const TSheetRow& row : sheet.Rows) EXPECT_EQ(row.Pictures.size(), 1u);
    EXPECT_EQ(Page(sheet).find("What a run would do"), std::string::npos);
}

TEST_F(SheetScene, GameSheetShowsEveryTextureOfTheIndex) {
    const TSheet sheet = BuildGameSheet((dir.Path() / "game/models/gta3.dir").string(), out);
    // All rows come from the one file that was asked for, so a column naming it would say the same
    // in each row.
    EXPECT_FALSE(sheet.ShowGameFile);
    ASSERT_EQ(sheet.Rows.size(), 4u);
    // The order is that of the directory, and within an entry that of its textures: generic.txd
    // holds two, the others one each.
    const char* const txds[] = {"generic.txd", "generic.txd", "other.txd", "bad.txd"};
    const char* const names[] = {"road", kOdd, "dxt", "broken"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sheet.Rows[i].TxdName, txds[i]);
        EXPECT_EQ(sheet.Rows[i].TextureName, names[i]);
        ASSERT_EQ(sheet.Rows[i].Pictures.size(), 1u);
        // The compressed and the broken texture still get their rows, only without a picture.
        EXPECT_EQ(sheet.Rows[i].Pictures[0].File.empty(), i >= 2) << i;
    }
    EXPECT_EQ(test::ReadPng((out / sheet.Rows[0].Pictures[0].File).string()).rgba, DecodeTexture(gameRoad).Rgba);
    EXPECT_EQ(sheet.Summary, "4 textures in 3 entries; 2 shown.");

    // A TXD outside an archive is accepted too, and its own file name stands in for the entry
    // name.
    const TSheet lone = BuildGameSheet((dir.Path() / "game/txd/hud.txd").string(), out);
    ASSERT_EQ(lone.Rows.size(), 1u);
    EXPECT_EQ(lone.Rows[0].TxdName, "hud.txd");
    EXPECT_FALSE(lone.Rows[0].Pictures[0].File.empty());
    // Here a missing file is an error for the caller. In a mod sheet it is only a note in the
    // cell, because the other records can still be shown.
    EXPECT_THROW(BuildGameSheet((dir.Path() / "game/none.dir").string(), out), EFOpenError);
}

TEST_F(SheetScene, RecordsOfOneEntryOrGameTextureShareItsPicture) {
    const TSheet sheet = ModSheetWithGame();
    ASSERT_EQ(sheet.Rows.size(), 8u);
    // Rows 1 and 6: road.tex with Bits 32; row 5 reads it with Bits 8.
    EXPECT_EQ(sheet.Rows[5].Pictures[1].File, sheet.Rows[0].Pictures[1].File);
    // The file name is built from the number of the row that showed the picture first, the side
    // and the texture name.
    EXPECT_EQ(sheet.Rows[0].Pictures[1].File, "001-after-road.png");
    // Rows 1 and 5 find the same game texture.
    EXPECT_EQ(sheet.Rows[4].Pictures[0].File, sheet.Rows[0].Pictures[0].File);
    // Rows that reuse a picture must not leave a second copy under their own number.
    EXPECT_FALSE(fs::exists(out / "006-after-road.png"));
    EXPECT_FALSE(fs::exists(out / "005-before-road.png"));
}

// A mod of its own: four 64x64 replacements (4,096 pixels each) and a
// record that names the first again.
class SheetBudget : public testing::Test {
protected:
    void SetUp() override {
        test::ArchiveWriter mod;
        test::ManifestWriter manifest;
        for (int i = 0; i < 4; ++i) {
            // Appended, not "t" + ...: MinGW's g++ 12 misreads that (-Wrestrict).
            const std::string name = std::string(1, 't').append(std::to_string(i));
            mod.Add(name + ".tex", test::Texture32(name, 64, 64, static_cast<uint32_t>(i)).BuildReplacement(), 1);
            manifest.Add("models\\gta3.dir", "generic.txd", name, name + ".tex", 32);
        }
        // The same entry with the same Bits but for another TXD, which is enough for the
        // replacement picture to be shared.
        manifest.Add("models\\gta3.dir", "other.txd", "t0", "t0.tex", 32);
        manifest.AddTo(mod);
        modFile = (dir.Path() / "budget.GTA3_Mod").string();
        mod.WriteTo(modFile);
    }

    test::TempDir dir;
    std::string modFile;
};

// Pictures are shown until the next would pass the sheet's pixel budget;
// the cells past it say so, and a picture shown before costs nothing more.
TEST_F(SheetBudget, PicturesPastTheBudgetSaySo) {
    struct Case {
        int64_t budget;
        size_t shown;
    };
    // With 8292 pixels two pictures take 8192 and the third would need 12288, so the 100 left over
    // stay unused. A budget of exactly 12288 still admits the third: only passing the limit
    // counts. Zero shows nothing, and the default budget has room for all four.
    for (const Case c : {Case{2 * 4096 + 100, 2}, Case{3 * 4096, 3}, Case{0, 0}, Case{kSheetPixelBudget, 4}}) {
        SCOPED_TRACE(c.budget);
        // Each budget gets its own folder, so that a PNG left by an earlier case cannot pass for
        // one of this case.
        const fs::path out = dir.Path() / ("sheet" + std::to_string(c.budget));
        TModSheetOptions options;
        options.PixelBudget = c.budget;
        const TSheet sheet = BuildModSheet(modFile, out, options);
        ASSERT_EQ(sheet.Rows.size(), 5u);
        for (size_t i = 0; i < 4; ++i) {
            const TSheetPicture& picture = sheet.Rows[i].Pictures[0];
            EXPECT_EQ(!picture.File.empty(), i < c.shown) << i;
            if (i >= c.shown) {
                // The note names the limit that was in force, not the default one.
                EXPECT_NE(picture.Note.find("budget of " + std::to_string(c.budget) + " pixels"), std::string::npos)
                    << picture.Note;
            }
        }
        // The fifth row repeats the first. With 8292 pixels it has its picture even though rows 3
        // and 4 before it were turned away; with 0 both files are empty and the notes are the
        // same.
        EXPECT_EQ(sheet.Rows[4].Pictures[0].File, sheet.Rows[0].Pictures[0].File);
        EXPECT_EQ(sheet.Rows[4].Pictures[0].Note, sheet.Rows[0].Pictures[0].Note);
    }
}

// Entries that repeat list the same textures again; each is decoded and
// written once, and the budget counts it once.
TEST(GameSheet, RepeatedEntriesShareTheirPictures) {
    TxdWriter txd;
    txd.Add(test::Texture32("a", 64, 64, 1));
    txd.Add(test::Texture16("b", 64, 64, 2));
    // Two writers are used because the directory and the archive must not agree one to one: the
    // archive stores the TXD once, while the directory lists it three times.
    test::ImgWriter archive;
    archive.Add("one.txd", txd.Build());
    test::ImgWriter directory;
    for (const char* name : {"one.txd", "two.txd", "three.txd"}) {
        test::ImgEntry& entry = directory.Add(name, {});
        // All three entries are pointed at the sectors of the archive's only TXD. The reference is
        // used up before the next Add, which might move the entries.
        entry.offsetSectors = archive.OffsetSectors(0);
        entry.lengthSectors = archive.LengthSectors(0);
    }
    test::TempDir dir;
    // Directory and archive share the name gta3 and lie side by side, so opening the first leads
    // to the second.
    dir.Write("gta3.dir", directory.BuildDirectory());
    dir.Write("gta3.img", archive.BuildArchive());
    const fs::path out = dir.Path() / "sheet";
    // The budget is exactly the two distinct pictures of 4096 pixels. Were repeats charged again,
    // the third row would already go without.
    const TSheet sheet = BuildGameSheet((dir.Path() / "gta3.dir").string(), out, 2 * 4096);
    ASSERT_EQ(sheet.Rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // Each entry lists a and then b, so even rows must match row 0 and odd rows row 1.
        EXPECT_EQ(sheet.Rows[i].Pictures[0].File, sheet.Rows[i % 2].Pictures[0].File) << i;
        EXPECT_FALSE(sheet.Rows[i].Pictures[0].File.empty()) << i;
    }
    size_t written = 0;
    for (const auto& entry : fs::directory_iterator(out)) written += entry.path().extension() == ".png";
    EXPECT_EQ(written, 2u);
}

// The game file a record names is found where the patch run finds it, and
// never outside the game folder.
TEST_F(SheetScene, GameFilesAreLookedForAsTheRunLooksForThem) {
    const std::string game = (dir.Path() / "game").string();
    // The result is relative to the game folder and uses backslashes, as manifest paths do.
    EXPECT_EQ(LocateGameFile(game, "models\\gta3.dir"), "models\\gta3.dir");
    // A bare file name is enough: the folder it lies in is added to the result.
    EXPECT_EQ(LocateGameFile(game, "gta3.dir"), "models\\gta3.dir");
    EXPECT_EQ(LocateGameFile(game, "hud.txd"), "txd\\hud.txd");
    // The file really exists next to the game folder. Otherwise the two refusals below would prove
    // nothing, as a missing file raises the same error.
    dir.Write("secret.txd", {});
    EXPECT_THROW(LocateGameFile(game, "..\\secret.txd"), EFOpenError);
    EXPECT_THROW(LocateGameFile(game, (dir.Path() / "secret.txd").string()), EFOpenError);
}

// Every texel covers whole squares (half a shown texel each) so that a
// semi-transparent one shows the board through it; squares stay at least 4
// pixels where texels are smaller.
TEST(SheetPage, CheckerboardSquaresAreHalfATexelFrom4To8Pixels) {
    // Worked through: 8 pixels shown as 128 make texels of 16, so squares of 8; 12 shown as 120
    // give 10 and 5. For 32 shown as 128 half a texel is 2, raised to 4, and for 1 shown as 128 it
    // is 64, lowered to 8. A width of 0 must give 8 and not a division by zero.
    const struct {
        uint16_t w;
        uint32_t shownW, square;
    } cases[] = {{8, 128, 8}, {16, 128, 4}, {12, 120, 5}, {32, 128, 4}, {64, 128, 4}, {128, 128, 4},
                 {1, 128, 8}, {3, 126, 8}, {512, 256, 4}, {4096, 256, 4}, {0, 128, 8}};
    for (const auto& c : cases) EXPECT_EQ(CheckerSquare(c.w, c.shownW), c.square) << c.w << " shown " << c.shownW;

    TSheet sheet;
    sheet.PictureColumns = {"Picture"};
    // 16 pixels are shown as 128, so a square is 4 pixels. The pattern repeats after two squares,
    // hence the size of 8, and its second layer is shifted by one square.
    sheet.Rows.push_back({"gta3.dir", {}, "generic.txd", "road", "16x16", "32-bit 8888", {{"1.png", 16, 16, {}}}, {}, {}, {}, false});
    EXPECT_NE(SheetHtml(sheet).find("style=\"background-size: 8px 8px; background-position: 0 0, 4px 4px\""),
              std::string::npos);
}

TEST(RecordOutcomes, OutcomesInPlainWords) {
    // Written and WouldBeWritten share their words because the sheet tells what a run would do.
    // For differing sizes the subject is taken apart at the slash, 372 expected and 373 given; for
    // differing names it is quoted whole.
    const struct {
        TRecordKind kind;
        const char* subject;
        const char* words;
    } cases[] = {
        {TRecordKind::WouldBeWritten, "generic.txd/road", "would be written"},
        {TRecordKind::Written, "generic.txd/road", "would be written"},
        {TRecordKind::SizesDiffer, "372/373", "skipped: sizes differ (372 expected, 373 given)"},
        {TRecordKind::TextureNotFound, "hud.txd/compass", "skipped: the game file has no texture hud.txd/compass"},
        {TRecordKind::NamesDiffer, "road2/ROAD", "skipped: the texture found has another name (found/asked): road2/ROAD"},
        {TRecordKind::DamagedReplacement, "Road", "skipped: the replacement cannot be unpacked (damaged or locked): Road"},
        {TRecordKind::PastTextureEnd, "generic.txd/road", "skipped: it is longer than the texture's place: generic.txd/road"},
        {TRecordKind::GameFileMissing, "models\\missing.dir",
         "skipped: game file not found, or it cannot be opened for writing: models\\missing.dir"},
        {TRecordKind::GameFileInUse, "models\\gta3.dir",
         "skipped: game file not found, or it cannot be opened for writing: models\\gta3.dir"},
        {TRecordKind::GameFileUnreadable, "models\\gta3.dir", "skipped: the game file cannot be read: models\\gta3.dir"},
        {TRecordKind::GroupSkipped, "x.txd/z", "skipped: its game file was not found or cannot be read: x.txd/z"},
        {TRecordKind::NoJournal, "x.txd/z", "skipped: the undo journal could not be kept: x.txd/z"},
    };
    // The log line is a dummy here, so the words can only come from the kind and the subject.
    for (const auto& c : cases) EXPECT_EQ(PlainOutcome({0, c.kind, "its line", c.subject}), c.words) << c.subject;
    // A write that failed speaks for itself.
    const std::string failed = "Check OK, Injecting generic.txd/road  - write failed";
    EXPECT_EQ(PlainOutcome({0, TRecordKind::WriteFailed, failed, "generic.txd/road"}), failed);
}

TEST(SheetPage, SmallPicturesScaleByWholeFactorsAndLargeOnesShrink) {
    // Small pictures grow by the largest whole factor that keeps the longer side within 128: 3 x 2
    // allows 42, which gives 126 x 84. From 128 to 256 the size stays, and beyond that the longer
    // side becomes 256. 4096 x 1 shrinks sixteenfold, but its height is held at 1 so that the
    // picture does not vanish.
    const struct {
        uint16_t w, h;
        uint32_t shownW, shownH;
    } cases[] = {{1, 1, 128, 128}, {16, 8, 128, 64}, {3, 2, 126, 84}, {128, 128, 128, 128},
                 {200, 100, 200, 100}, {512, 256, 256, 128}, {4096, 1, 256, 1}};
    for (const auto& c : cases) {
        const TShownSize shown = ShownSize(c.w, c.h);
        EXPECT_EQ(shown.Width, c.shownW) << c.w << "x" << c.h;
        EXPECT_EQ(shown.Height, c.shownH) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace gta3
