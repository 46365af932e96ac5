// Loading the manifest from a mod file, and writing it.
#include "Manifest.h"

#include <gtest/gtest.h>

#include "ManifestWriter.h"
#include "TypedTables.h"
#include "TempDir.h"

namespace gta3 {
namespace {

using test::ArchiveWriter;
using test::Bytes;
using test::ManifestWriter;

// One row per manifest record, with Bits turned into text so that a whole load can be compared
// against nested string lists in a single EXPECT_EQ.
struct Loaded {
    std::vector<std::vector<std::string>> records;  // IMGName, TXDname, ImageName, ArcName, Bits
};

// Builds the archive into a temporary folder, loads its manifest and copies the rows out before
// the folder and tables go out of scope. Exceptions from LoadManifest pass through uncaught, which
// the EXPECT_THROW tests depend on.
Loaded Load(const ArchiveWriter& mod) {
    test::TempDir dir;
    const std::string path = dir.Write("m.GTA3_Mod", mod.Build());
    TModArchive archive;
    TPatchTables tables;
    LoadManifest(archive, path, tables.ManifestTable);
    Loaded loaded;
    TRecordTable& m = tables.ManifestTable;
    // The loop moves the cursor of ManifestTable, while the row is read through ManifestRows;
    // Current() follows that same cursor, so the two must belong to the same TPatchTables.
    for (m.GoFirst(); !m.AtEnd(); m.GoNext()) {
        const TManifestRow r = tables.ManifestRows.Current();
        loaded.records.push_back({r.IMGName, r.TXDname, r.ImageName, r.ArcName, std::to_string(r.Bits)});
    }
    return loaded;
}

ArchiveWriter ModWith(const ManifestWriter& manifest, uint8_t method = 0) {
    ArchiveWriter mod;
    manifest.AddTo(mod, method);
    return mod;
}

// The names are deliberately out of alphabetical order (b before a), so a table that sorted its
// rows would fail here. The -1 checks that Bits keeps its sign.
TEST(Manifest, RecordsLoadInManifestOrder) {
    ManifestWriter manifest;
    manifest.Add("models\\gta3.dir", "generic.txd", "road", "tex1", 8);
    manifest.Add("b.txd", "b.txd", "x", "tex2", 16);
    manifest.Add("a.txd", "a.txd", "y", "tex3", -1);
    // The same records must come out whichever of the two methods the entry is stored with.
    for (uint8_t method : {0, 1}) {
        EXPECT_EQ(Load(ModWith(manifest, method)).records,
                  (std::vector<std::vector<std::string>>{{"models\\gta3.dir", "generic.txd", "road", "tex1", "8"},
                                                         {"b.txd", "b.txd", "x", "tex2", "16"},
                                                         {"a.txd", "a.txd", "y", "tex3", "-1"}}));
    }
}

struct ShortTextCase {
    const char* label;
    std::string text;
    // Overrides the length byte in front of the text, so that it can disagree with the text's real
    // length; nullopt sets no override.
    std::optional<uint8_t> lengthByte;
    std::string expected;
};

class ShortTexts : public ::testing::TestWithParam<ShortTextCase> {};

TEST_P(ShortTexts, ValueIsTheCountedCharactersUpToANul) {
    const ShortTextCase& c = GetParam();
    ManifestWriter manifest;
    // Index 2 is ImageName, the third text of a record, and at(2) below reads the same field back.
    // Only this length byte is tampered with.
    manifest.Add("g.txd", "t.txd", c.text, "arc", 0).lengthBytes[2] = c.lengthByte;
    EXPECT_EQ(Load(ModWith(manifest)).records.at(0).at(2), c.expected);
}

// A text field holds 40 characters, so lengths 41 and 255 both give 40 instead of running into the
// next field. The NUL case passes an explicit size of 5, because a plain literal would already end
// at "ab" and leave nothing to cut.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortTexts,
    ::testing::Values(ShortTextCase{"lengthZero", "road", 0, ""},
                      ShortTextCase{"lengthShorterThanText", "road", 2, "ro"},
                      ShortTextCase{"length41GivesAll40", std::string(40, 'x'), 41, std::string(40, 'x')},
                      ShortTextCase{"length255GivesAll40", std::string(40, 'y'), 255, std::string(40, 'y')},
                      ShortTextCase{"nulAtThirdCharacter", std::string("ab\0de", 5), std::nullopt, "ab"},
                      ShortTextCase{"bytesAfterTheCountedOnesIgnored", "roadXYZ", 4, "road"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Manifest, CountOfZeroOrLessLoadsNothing) {
    // The last value is the smallest int32_t, written as a subtraction because 2147483648 does not
    // fit an int. One record is present each time, so the empty result comes from the count alone.
    for (int32_t count : {0, -1, -2147483647 - 1}) {
        ManifestWriter manifest;
        manifest.Add("g.txd", "t.txd", "x", "arc", 0);
        manifest.count = count;
        EXPECT_TRUE(Load(ModWith(manifest)).records.empty()) << count;
    }
}

TEST(Manifest, EntryNameInCapitalsIsFound) {
    ManifestWriter manifest;
    manifest.Add("g.txd", "t.txd", "x", "arc", 0);
    ArchiveWriter mod;
    mod.Add("FILELIST", manifest.Build());
    EXPECT_EQ(Load(mod).records.size(), 1u);
}

TEST(Manifest, SecondFilelistEntryIsAppendedBehindTheFirst) {
    ManifestWriter first, second;
    first.Add("a.txd", "a.txd", "x", "arc", 0);
    first.count = 2;  // the second record comes from the next entry
    second.Add("b.txd", "b.txd", "y", "arc", 0);
    ArchiveWriter mod;
    mod.Add("filelist", first.Build());
    const Bytes rest = second.Build();
    // Skips the second manifest's own four-byte count: the count comes from the first entry, and
    // these bytes would otherwise be taken as the start of the next record.
    mod.Add("filelist", Bytes(rest.begin() + 4, rest.end()));
    const auto records = Load(mod).records;
    // Stops the test here on a wrong size, since records[1] below would read past the end.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][0], "b.txd");

    // With the first entry complete, the second is never read.
    first.count = 1;
    ArchiveWriter complete;
    complete.Add("filelist", first.Build());
    complete.Add("filelist", Bytes(7, 0xEE));
    EXPECT_EQ(Load(complete).records.size(), 1u);
}

TEST(Manifest, IncompleteOrMissingManifestCannotBeLoaded) {
    ManifestWriter manifest;
    manifest.Add("g.txd", "t.txd", "x", "arc", 0);
    manifest.Add("g.txd", "t.txd", "y", "arc", 0);
    // Claims three records while only two are stored.
    manifest.count = 3;
    EXPECT_THROW(Load(ModWith(manifest)), EManifestError);

    manifest.count = 2;
    Bytes cut = manifest.Build();
    // The count is right again, but the last record lacks the final byte of its Bits.
    cut.pop_back();
    ArchiveWriter oneByteShort;
    oneByteShort.Add("filelist", cut);
    EXPECT_THROW(Load(oneByteShort), EManifestError);

    ArchiveWriter none;
    none.Add("other", Bytes(200, 1));
    EXPECT_THROW(Load(none), EManifestError);

    ArchiveWriter tooShortForACount;
    // Three bytes cannot hold the four-byte count.
    tooShortForACount.Add("filelist", Bytes{0, 0, 0});
    EXPECT_THROW(Load(tooShortForACount), EManifestError);
}

// The expansion stops past 16 MB: a manifest that claims (or holds) more
// costs no more than that.
TEST(Manifest, LargerThanSixteenMegabytesCannotBeLoaded) {
    ArchiveWriter atLimit;
    // Exactly at the limit is still accepted. All bytes are zero, so the count is 0 and the rest
    // is ignored.
    atLimit.Add("filelist", Bytes(static_cast<size_t>(kManifestSizeLimit), 0), 1);
    EXPECT_TRUE(Load(atLimit).records.empty());  // count 0

    ArchiveWriter past = atLimit;
    // One more byte in a second entry takes the total past the limit, so the limit applies to the
    // entries together, and a count of 0 does not prevent the error.
    past.Add("filelist", Bytes{0}, 0);
    EXPECT_THROW(Load(past), EManifestError);
}

TEST(Manifest, ArchiveErrorsPassThrough) {
    ArchiveWriter mod;
    mod.magic = "SPIX\x1A";
    EXPECT_THROW(Load(mod), EInvalidHeader);

    ManifestWriter manifest;
    manifest.Add("g.txd", "t.txd", "x", "arc", 0);
    ArchiveWriter badSum;
    // The manifest itself is well formed, so the wrong checksum is the only reason for this load
    // to fail.
    badSum.Add("filelist", manifest.Build(), 1).checksum = 12345;
    EXPECT_THROW(Load(badSum), EBadChecksum);

    // Calls LoadManifest directly, because Load always writes the file first and could not test a
    // missing one.
    TModArchive archive;
    TPatchTables tables;
    EXPECT_THROW(LoadManifest(archive, "/nonexistent/m.GTA3_Mod", tables.ManifestTable), EFOpenError);
}

// The bytes of one record, field by field, as the layout in Manifest.h has them.
struct WrittenTextCase {
    const char* label;
    std::string text;
    std::string stored;  // the characters after the length byte, up to 40
};

class WrittenShortTexts : public testing::TestWithParam<WrittenTextCase> {};

TEST_P(WrittenShortTexts, LengthByteCharactersAndNulPadding) {
    const WrittenTextCase& c = GetParam();
    const std::vector<uint8_t> bytes =
        ManifestBytes({{"a.txd", "a.txd", "x", "1_x", 8}, {c.text, "t.txd", c.text, "2_y", -2}});
    ASSERT_EQ(bytes.size(), 4u + 2 * kManifestRecordSize);
    // The count is stored low byte first: 2 becomes 2, 0, 0, 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{2, 0, 0, 0}));
    const uint8_t* second = bytes.data() + 4 + kManifestRecordSize;
    for (const size_t field : {size_t{0}, size_t{2}}) {  // IMGName, ImageName
        // Each text takes one length byte plus 40 characters, 41 in all, so ImageName (field 2)
        // starts 82 bytes into the record.
        const uint8_t* text = second + field * kShortTextSize;
        EXPECT_EQ(text[0], c.stored.size());
        std::string padded = c.stored;
        padded.resize(kShortTextSize - 1, '\0');
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), kShortTextSize - 1), padded);
    }
    EXPECT_EQ(second[kShortTextSize], 5);  // TXDname "t.txd"
    // Bits follows the four texts, at 4 * 41 = 164, as a little-endian two's complement number: -2
    // is FE FF FF FF.
    EXPECT_EQ(std::vector<uint8_t>(second + 164, second + 168), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
}

// In the last case 43 characters are cut to 40, and the length byte must say 40, not 43.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrittenShortTexts,
    testing::Values(WrittenTextCase{"empty", "", ""}, WrittenTextCase{"short", "road", "road"},
                    WrittenTextCase{"forty", std::string(40, 'r'), std::string(40, 'r')},
                    WrittenTextCase{"longer_cut_to_forty", std::string(40, 'r') + "oad", std::string(40, 'r')}),
    [](const auto& info) { return std::string(info.param.label); });

// The round trip keeps everything but the characters beyond the fortieth: 45 are written and 40
// come back.
TEST(Manifest, WrittenManifestLoadsBackRecordForRecord) {
    const std::vector<TManifestRow> rows{{"models\\gta3.dir", "generic.txd", "road", "1_road", 8},
                                         {"txd\\a.txd", "a.txd", std::string(45, 'n'), "2_n", 32}};
    ArchiveWriter mod;
    mod.Add("filelist", ManifestBytes(rows), 0);
    EXPECT_EQ(Load(mod).records,
              (std::vector<std::vector<std::string>>{{"models\\gta3.dir", "generic.txd", "road", "1_road", "8"},
                                                     {"txd\\a.txd", "a.txd", std::string(40, 'n'), "2_n", "32"}}));
}

}  // namespace
}  // namespace gta3
