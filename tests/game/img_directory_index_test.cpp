// Finding game files and listing the entries of IMG directories and lone TXDs.
#include "GameFileSearch.h"
#include "ImgDirectoryIndex.h"
#include "IndexLimits.h"
#include "Paths.h"

#include <gtest/gtest.h>

#include "ByteOrder.h"
#include "CaseName.h"
#include "ImgWriter.h"
#include "PatchTestUtil.h"
#include "TempDir.h"

namespace gta3 {
namespace {

using test::Bytes;

// One name and the expected answer of `StaysInsideGame`. No files are made for these cases, so the
// answer comes from the text of the name.
struct InsideCase {
    const char* name;
    bool inside;
};

class StaysInsideGameCases : public ::testing::TestWithParam<InsideCase> {};

TEST_P(StaysInsideGameCases, DotDotReachesNoFurtherThanTheSearch) {
    EXPECT_EQ(StaysInsideGame(GetParam().name), GetParam().inside) << GetParam().name;
}

// The accepted names end below the game folder, or go up one level and then down into `models` or
// `txd`, with either slash and in any letter case. `a\..\..\txd\x.txd` passes because it goes down
// one, up two and into `txd`. `..\x.txd` fails since it lies directly in the parent, and `..\txd`
// fails since it names nothing below that folder. A rooted name or one with a drive is refused,
// even `c:x.txd`, which has no slash.
INSTANTIATE_TEST_SUITE_P(
    Names, StaysInsideGameCases,
    ::testing::Values(InsideCase{"models\\gta3.dir", true}, InsideCase{"hud.txd", true}, InsideCase{"", true},
                      InsideCase{"..\\txd\\hud.txd", true}, InsideCase{"../MODELS/gta3.dir", true},
                      InsideCase{"models\\..\\txd\\hud.txd", true}, InsideCase{"a\\..\\..\\txd\\x.txd", true},
                      InsideCase{".\\.\\hud.txd", true}, InsideCase{"..\\models\\..\\txd\\x.txd", true},
                      InsideCase{"..\\..\\x.txd", false}, InsideCase{"..\\outside\\x.txd", false},
                      InsideCase{"models\\..\\..\\x.txd", false}, InsideCase{"..\\x.txd", false},
                      InsideCase{"..\\txd", false}, InsideCase{"..\\txd\\..\\..\\x.txd", false},
                      InsideCase{"..\\txd\\..\\x.txd", false}, InsideCase{"\\x.txd", false},
                      InsideCase{"/etc/x.txd", false}, InsideCase{"C:\\x.txd", false}, InsideCase{"c:x.txd", false},
                      InsideCase{"..", false}),
    [](const ::testing::TestParamInfo<InsideCase>& info) { return test::CaseName(info.index, info.param.name); });

struct ResolveCase {
    // Used unchanged as the test's name, so it must be unique in the list and hold just letters,
    // digits or underscores.
    const char* label;
    std::vector<std::string> files;    // relative to the game folder's parent; "/" ending: a folder
    std::string name;
    // Relative to the game folder, with the search prefix in front, or the bare name when nothing
    // is found.
    std::string expected;
};

class ResolveGameFileCases : public ::testing::TestWithParam<ResolveCase> {};

// The game folder sits one level down in the temporary folder, so the `..\` prefixes of the search
// land in the temporary folder too.
TEST_P(ResolveGameFileCases, LastPrefixHoldingTheFileWins) {
    const ResolveCase& c = GetParam();
    test::TempDir dir;
    // Made up front because the case without files still needs a game folder to search.
    std::filesystem::create_directories(dir.Path() / "game");
    for (const auto& f : c.files) {
        if (f.back() == '/')
            std::filesystem::create_directories(dir.Path() / f);
        else
            dir.Write(f, Bytes{1});
    }
    EXPECT_EQ(ResolveGameFile((dir.Path() / "game").string(), c.name), c.expected);
}

// The winners show the precedence: `..\models` beats `models`, and so does `txd`. A folder bearing
// the wanted name is passed over, so the earlier hit in `models` stays. With `MODELS/X.TXD` on
// disk the result is still `models\x.txd`: it is built from the prefix and the name asked for, not
// from the spelling on disk.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, ResolveGameFileCases,
    ::testing::Values(
        ResolveCase{"nowhere", {}, "x.txd", "x.txd"},
        ResolveCase{"modelsOnly", {"game/models/x.txd"}, "x.txd", "models\\x.txd"},
        ResolveCase{"upModelsBeatsModels", {"game/models/x.txd", "models/x.txd"}, "x.txd", "..\\models\\x.txd"},
        ResolveCase{"txdBeatsModels", {"game/models/x.txd", "game/txd/x.txd"}, "x.txd", "txd\\x.txd"},
        ResolveCase{"upTxd", {"txd/x.txd"}, "x.txd", "..\\txd\\x.txd"},
        ResolveCase{"folderDoesNotCount", {"game/models/x.txd", "game/txd/x.txd/"}, "x.txd", "models\\x.txd"},
        ResolveCase{"otherCaseOnDisk", {"game/MODELS/X.TXD"}, "x.txd", "models\\x.txd"},
        ResolveCase{"nameWithFolder", {"game/models/sub/x.txd"}, "sub\\x.txd", "models\\sub\\x.txd"}),
    [](const auto& info) { return std::string(info.param.label); });

struct TargetCase {
    const char* label;
    std::string path;
    bool loneTxd;
    // The file that holds the texture data: the archive beside a directory, or the TXD itself.
    std::string target;
};

class TargetPaths : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetPaths, ExtensionDecidesTheTarget) {
    const TargetCase& c = GetParam();
    TPatchTables tables;
    // The files do not exist: the name alone decides.
    const TTextureFile file = TextureFileOf(c.path);
    EXPECT_EQ(file.IsLoneTxd, c.loneTxd);
    EXPECT_EQ(file.Path, c.target);
    // The paths are relative, so this relies on the folder the tests run in having no such files.
    EXPECT_THROW(IndexArchiveDirectory(c.path, tables), EFOpenError);
}

// The text from the last dot on is replaced by `.img`, or `.img` is appended when there is no
// extension. `x.txd.old` therefore counts as a directory and gives `x.txd.img`: its extension is
// `.old`.
INSTANTIATE_TEST_SUITE_P(
    Names, TargetPaths,
    ::testing::Values(TargetCase{"imgDirectory", "models\\gta3.dir", false, "models\\gta3.img"},
                      TargetCase{"txdCapitals", "hud.TXD", true, "hud.TXD"},
                      TargetCase{"txdMixedCase", "txd\\hud.Txd", true, "txd\\hud.Txd"},
                      TargetCase{"noExtension", "models\\noext", false, "models\\noext.img"},
                      TargetCase{"dotOnlyInFolder", "a.b\\c", false, "a.b\\c.img"},
                      TargetCase{"dotAfterDrive", "c:gta3.dir", false, "c:gta3.img"},
                      // "/" is no separator in the name rules: the folder's dot is taken.
                      TargetCase{"slashIsNoSeparator", "a.b/c", false, "a.img"},
                      TargetCase{"txdDotOld", "x.txd.old", false, "x.txd.img"}),
    [](const auto& info) { return std::string(info.param.label); });

// A copy of one `EntryTable` row, so that a whole table can be compared with a literal list. `pos`
// counts from 1.
struct Entry {
    int32_t pos;
    std::string name, size;
    // 64 bits wide, because a 32-bit sector number times 2048 does not fit in 32 bits.
    int64_t fpos;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print rows when a comparison fails.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.pos << " " << e.name << " " << e.size << " " << e.fpos; }

// Walks the table with its own cursor and leaves it at the end, so check the cursor's position
// before calling this.
std::vector<Entry> Entries(TPatchTables& tables) {
    std::vector<Entry> entries;
    TRecordTable& t = tables.EntryTable;
    for (t.GoFirst(); !t.AtEnd(); t.GoNext())
        entries.push_back({t.FieldNamed("Pos").AsInteger(), t.FieldNamed("Name").AsText(),
                           t.FieldNamed("Size").AsText(), t.FieldNamed("FPos").AsLargeInt()});
    return entries;
}

TEST(ArchiveDirectory, ImgDirectoryRecordsBecomeEntries) {
    test::TempDir dir;
    Bytes directory;
    // Appends one 32-byte record: offset and length in sectors, little-endian, then 24 bytes of
    // name. `raw` starts zeroed, so a short name is NUL-padded; a longer one is cut to stay within
    // the array.
    auto record = [&](uint32_t offset, uint32_t length, const std::string& name) {
        uint8_t raw[32] = {};
        WriteLE32(raw, offset);
        WriteLE32(raw + 4, length);
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 24), raw + 8);
        directory.insert(directory.end(), raw, raw + 32);
    };
    record(3, 2, "generic.txd");
    record(0, 0, "abcdefghijklmnopqrstuvwxyz");  // fills all 24 bytes, no NUL
    // The explicit length 6 keeps the NUL and the bytes after it, which must not show up in the
    // listed name. Sector 0x100000 times 2048 is 2^31, one more than a signed 32-bit offset can
    // hold.
    record(0x100000, 1, std::string("a\0junk", 6));
    record(0xFFFFFFFF, 0xFFFFFFFF, "far.txd");
    directory.insert(directory.end(), {1, 2, 3, 4});  // no whole record: ignored
    const std::string path = dir.Write("models/gta3.dir", directory);

    TPatchTables tables;
    // A leftover texture row, there to show that indexing a directory empties the texture table as
    // well.
    tables.TextureTable.AddRecord();
    tables.TextureTable.SaveRecord();
    const TTextureFile file = IndexArchiveDirectory(path, tables);
    EXPECT_EQ(tables.TextureTable.RecordTotal(), 0);
    // The cursor is back on the first row although four were added.
    EXPECT_EQ(tables.EntryTable.CurrentIndex(), 0);
    EXPECT_FALSE(file.IsLoneTxd);
    EXPECT_EQ(file.Path, (dir.Path() / "models/gta3.img").string());
    EXPECT_EQ(Entries(tables),
              (std::vector<Entry>{{1, "generic.txd", "4096", 6144},
                                  {2, "abcdefghijklmnopqrstuvwx", "0", 0},
                                  {3, "a", "2048", int64_t{1} << 31},
                                  {4, "far.txd", "8796093020160", int64_t{0xFFFFFFFF} * 2048}}));
}

TEST(ArchiveDirectory, DirectoryShorterThanARecordGivesNoEntries) {
    test::TempDir dir;
    const std::string path = dir.Write("short.dir", Bytes(31, 1));
    TPatchTables tables;
    IndexArchiveDirectory(path, tables);
    EXPECT_EQ(tables.EntryTable.RecordTotal(), 0);
    EXPECT_TRUE(tables.EntryTable.AtEnd());
}

// Directory files too long for any game, made sparse: they are refused
// from their length alone, before a record is read into the table.
class OversizedDirectoryCases : public ::testing::TestWithParam<int64_t> {};

// Growing the empty file with `resize_file` gives it its length without writing the data.
TEST_P(OversizedDirectoryCases, IsRefusedBeforeItsEntriesAreRead) {
    test::TempDir dir;
    const std::string path = dir.Write("models/gta3.dir", Bytes{});
    std::filesystem::resize_file(path, static_cast<uintmax_t>(GetParam()));
    TPatchTables tables;
    // Caught by hand instead of with `EXPECT_THROW`, because the message must also state the
    // file's length.
    try {
        IndexArchiveDirectory(path, tables);
        FAIL() << "a directory file of " << GetParam() << " bytes was indexed";
    } catch (const EIndexLimit& error) {
        EXPECT_NE(std::string(error.what()).find(std::to_string(GetParam()) + " bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(tables.EntryTable.RecordTotal(), 0);
}

// The first length is one whole record over the limit. The second, 4 GB, is 2^32 and would become
// 0 if the length were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(Lengths, OversizedDirectoryCases,
                         ::testing::Values(kMaxImgDirectoryEntries * kImgDirectoryRecordSize + 32,
                                           int64_t{4} << 30),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

// The accepting side of the limit: 31 extra bytes are the longest tail that does not make another
// record. The records are all zeros, and they still count as entries.
TEST(ArchiveDirectory, DirectoryOfTheMostEntriesIsRead) {
    test::TempDir dir;
    const std::string path = dir.Write("models/gta3.dir", Bytes{});
    // A stray byte past the last whole record is no entry.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(kMaxImgDirectoryEntries * kImgDirectoryRecordSize + 31));
    TPatchTables tables;
    IndexArchiveDirectory(path, tables);
    EXPECT_EQ(tables.EntryTable.RecordTotal(), kMaxImgDirectoryEntries);
}

// A lone TXD gets a single entry at offset 0 with its exact size in bytes, 1234, not rounded to
// sectors. Its name is cut to 24 characters as in a directory record, which here drops `name.txd`.
TEST(ArchiveDirectory, LoneTxdIsOneEntry) {
    test::TempDir dir;
    dir.Write("txd/averyveryverylongtexturename.txd", Bytes(1234, 0));
    // Declared after `dir` so that it is destroyed first, while the temporary folder still exists.
    test::CurrentFolderGuard guard;
    std::filesystem::current_path(dir.Path());
    TPatchTables tables;
    // The folder is `txd` on disk, so opening the file has to cope with the backslash and the
    // other letter case. The returned path keeps the caller's spelling.
    const TTextureFile file = IndexArchiveDirectory("TXD\\averyveryverylongtexturename.txd", tables);
    EXPECT_TRUE(file.IsLoneTxd);
    EXPECT_EQ(file.Path, "TXD\\averyveryverylongtexturename.txd");
    EXPECT_EQ(Entries(tables), (std::vector<Entry>{{1, "averyveryverylongtexture", "1234", 0}}));
}

}  // namespace
}  // namespace gta3
