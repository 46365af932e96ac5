// The patcher's three tables read and written as typed rows.
#include "TypedTables.h"

#include <gtest/gtest.h>

#include <limits>

namespace gta3 {
namespace {

// The entry's Size is held as text; anyone may have written that text.
struct SizeTextCase {
    const char* label;
    // This is the text before the field stores it. A text longer than the field is cut first, and
    // the size expected below is that of the cut text.
    std::string text;
    int64_t size;
};

class EntrySizeText : public testing::TestWithParam<SizeTextCase> {};

// The text goes in through the untyped table, because a row written by EntryRows.Add holds only
// decimal numbers and could not produce these texts. Only the reading half of the typed row is
// under test here.
TEST_P(EntrySizeText, ReadsAsTheLeadingNumberOrZero) {
    const SizeTextCase& c = GetParam();
    TPatchTables tables;
    tables.EntryTable.AddRecord();
    tables.EntryTable.FieldNamed("Size").SetText(c.text);
    // A negative FPos keeps End() inside 64 bits for the largest Size: 9223372036854775807 - 100
    // still fits, where a positive FPos would overflow. It also makes End() differ from Size:
    // "4096" must give 3996, and an unreadable text -100.
    tables.EntryTable.FieldNamed("FPos").SetLargeInt(-100);
    tables.EntryTable.SaveRecord();
    const TEntryRow row = tables.EntryRows.Current();
    EXPECT_EQ(row.Size, c.size);
    EXPECT_EQ(row.End(), c.size - 100);
}

// What counts is an optional minus followed by digits, up to the first other character. A plus
// sign or a blank in front already makes the value 0. A number outside 64 bits also gives 0 and is
// not clamped to the nearest limit, so one step past the largest value drops to 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, EntrySizeText,
    testing::Values(SizeTextCase{"decimal", "4096", 4096}, SizeTextCase{"empty", "", 0},
                    SizeTextCase{"leading_zeros", "007", 7}, SizeTextCase{"negative", "-2048", -2048},
                    SizeTextCase{"digits_then_letters", "12abc", 12}, SizeTextCase{"letters", "abc", 0},
                    SizeTextCase{"plus_sign", "+5", 0}, SizeTextCase{"leading_space", " 5", 0},
                    SizeTextCase{"hexadecimal", "0x10", 0}, SizeTextCase{"lone_minus", "-", 0},
                    SizeTextCase{"largest", "9223372036854775807", std::numeric_limits<int64_t>::max()},
                    SizeTextCase{"beyond_64_bits", "9223372036854775808", 0},
                    SizeTextCase{"beyond_64_bits_negative", "-9223372036854775809", 0},
                    // The field keeps 24 characters: the 25th digit is gone.
                    SizeTextCase{"cut_to_24", "000000000000000000000012" "3", 12}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EntryRows, WrittenRowReadsBackWithSizeAsDecimalText) {
    TPatchTables tables;
    // This is 6442450944, above the 4294967296 that 32 bits can count. Twice the value has its low
    // 32 bits all zero, so a Size cut to 32 bits anywhere on the way would read back as 0.
    const int64_t beyond4GiB = int64_t{3} << 31;
    tables.EntryRows.Add({7, "generic.txd", beyond4GiB * 2, beyond4GiB});
    // The explicit length 7 keeps the NUL inside the string; built from the bare literal it would
    // end at "abc" and the case would test nothing. The whole name is 33 characters, so both the
    // NUL and the field's width could cut it, and the NUL comes first.
    tables.EntryRows.Add({8, std::string("abc\0def", 7) + "abcdefghijklmnopqrstuvwxyz", 0, 0});
    TRecordTable& t = tables.EntryTable;
    t.GoFirst();
    EXPECT_EQ(t.FieldNamed("Size").AsText(), std::to_string(beyond4GiB * 2));
    const TEntryRow first = tables.EntryRows.Current();
    EXPECT_EQ(first.Pos, 7);
    EXPECT_EQ(first.Name, "generic.txd");
    EXPECT_EQ(first.FPos, beyond4GiB);
    EXPECT_EQ(first.End(), beyond4GiB * 3);
    t.GoNext();
    EXPECT_EQ(tables.EntryRows.Current().Name, "abc");  // cut at the NUL as any text field
    // The two fields no row names stay unwritten.
    EXPECT_TRUE(t.FieldNamed("String").IsNull());
    EXPECT_TRUE(t.FieldNamed("NewPos").IsNull());
}

TTextureRow SomeTexture(std::optional<TKnownRaster> raster) {
    TTextureRow row;
    row.Pos = 2;
    row.DirID = 5;
    row.Name = "road";
    row.Desc = "roadmask";
    row.Dimensions = "64x32";
    row.Width = 64;
    row.Height = 32;
    row.SizeBytes = 2164;
    // The low 32 bits are zero, so a position cut to 32 bits would show up as 0.
    row.FPos = int64_t{5} << 32;
    row.Kombi = "generic.txd.road";
    row.Raster = std::move(raster);
    return row;
}

void ExpectSameTexture(const TTextureRow& got, const TTextureRow& want) {
    EXPECT_EQ(got.Pos, want.Pos);
    EXPECT_EQ(got.DirID, want.DirID);
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.Desc, want.Desc);
    EXPECT_EQ(got.Dimensions, want.Dimensions);
    EXPECT_EQ(got.Width, want.Width);
    EXPECT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.SizeBytes, want.SizeBytes);
    EXPECT_EQ(got.FPos, want.FPos);
    EXPECT_EQ(got.Kombi, want.Kombi);
    // This has to be an ASSERT: the lines below dereference got.Raster, which is undefined when it
    // is empty. It leaves only this helper, so the calling test still goes on.
    ASSERT_EQ(got.Raster.has_value(), want.Raster.has_value());
    if (!want.Raster) return;
    EXPECT_EQ(got.Raster->Type, want.Raster->Type);
    EXPECT_EQ(got.Raster->ImagePos, want.Raster->ImagePos);
    EXPECT_EQ(got.Raster->Paletted, want.Raster->Paletted);
    EXPECT_EQ(got.Raster->Bits, want.Raster->Bits);
    EXPECT_EQ(got.Raster->Size, want.Raster->Size);
}

TEST(TextureRows, KnownAndUnknownKindsReadBackAsWritten) {
    TPatchTables tables;
    const TTextureRow known = SomeTexture(TKnownRaster{"8bit paletted", (int64_t{5} << 32) + 112, true, 8, 1024});
    TTextureRow unknown = SomeTexture(std::nullopt);
    // The lookup at the end starts with this row as the current record. With an equal Kombi it
    // would stay here, since a matching current record wins, and the raster expected there would
    // be missing.
    unknown.Kombi = "generic.txd.kerb";
    tables.TextureRows.Add(known);
    tables.TextureRows.Add(unknown);
    TRecordTable& t = tables.TextureTable;
    t.GoFirst();
    ExpectSameTexture(tables.TextureRows.Current(), known);
    t.GoNext();
    ExpectSameTexture(tables.TextureRows.Current(), unknown);
    // An unknown kind's fields stay unwritten, as the index front ends show them.
    for (const char* field : {"Type", "ImagePos", "Paletted", "Bits", "Size"})
        EXPECT_TRUE(t.FieldNamed(field).IsNull()) << field;
    // The lookup the patch run makes by Kombi finds the row.
    ASSERT_TRUE(t.FindRecord("Kombi", "GENERIC.TXD.ROAD", true));
    const TTextureRow found = tables.TextureRows.Current();
    ASSERT_TRUE(found.Raster);
    EXPECT_EQ(found.Raster->Bits, 8);
}

TEST(ManifestRows, ReadBackAsWrittenAndCutToTheFields) {
    TPatchTables tables;
    const std::string long50(50, 'x');
    tables.ManifestRows.Add({"models\\gta3.dir", "generic.txd", "road", long50, -1});
    const TManifestRow row = tables.ManifestRows.Current();
    EXPECT_EQ(row.IMGName, "models\\gta3.dir");
    EXPECT_EQ(row.TXDname, "generic.txd");
    EXPECT_EQ(row.ImageName, "road");
    EXPECT_EQ(row.ArcName, std::string(40, 'x'));
    EXPECT_EQ(row.Bits, -1);
}

TEST(TypedTable, NoCurrentRecordGivesADefaultRow) {
    TPatchTables tables;
    const TEntryRow row = tables.EntryRows.Current();
    EXPECT_EQ(row.Pos, 0);
    EXPECT_EQ(row.Name, "");
    EXPECT_EQ(row.Size, 0);
    EXPECT_FALSE(tables.TextureRows.Current().Raster);
}

// A row's field missing from its table (a misspelt layout) is caught when
// the typed table is made, before any record is read or written.
TEST(TypedTable, TableWithoutARowFieldIsRefusedWhenMade) {
    TRecordTable misspelt("EntryTable", 0,
                          {{"Pos", TFieldKind::Integer, 0}, {"Name", TFieldKind::Text, 24},
                           {"Sise", TFieldKind::Text, 24}, {"FPos", TFieldKind::LargeInt, 0}});
    // The braces matter: with parentheses the statement would declare a new variable called
    // misspelt instead of making a typed table from the existing one.
    EXPECT_THROW(TTypedTable<TEntryRow>{misspelt}, EDatabaseError);
    // This layout has just the four fields the row uses, without String and NewPos, so further
    // columns are not required.
    TRecordTable entries("EntryTable", 0,
                         {{"pos", TFieldKind::Integer, 0}, {"NAME", TFieldKind::Text, 24},
                          {"Size", TFieldKind::Text, 24}, {"FPos", TFieldKind::LargeInt, 0}});
    EXPECT_NO_THROW(TTypedTable<TEntryRow>{entries});  // names match ignoring case
    TPatchTables tables;
    // A correctly spelt table of the wrong kind is refused too: ManifestTable has no Kombi, for
    // one.
    EXPECT_THROW(TTypedTable<TTextureRow>{tables.ManifestTable}, EDatabaseError);
}

}  // namespace
}  // namespace gta3
