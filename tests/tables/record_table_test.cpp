// Record tables: field kinds, navigation, the stable sort and the lookup.
#include "RecordTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "TypedTables.h"
#include "TextCompare.h"

namespace gta3 {
namespace {

// Reads in the table's present order, so it shows the result of a sort. The walk moves the current
// record and leaves it on the last one; a test that cares about the current record must check it
// before calling this.
std::vector<std::string> Column(TRecordTable& table, const char* field) {
    std::vector<std::string> values;
    for (table.GoFirst(); !table.AtEnd(); table.GoNext()) values.push_back(table.FieldNamed(field).AsText());
    return values;
}

// Writes one field and leaves the others unwritten. The new record stays current afterwards, so
// after several calls the last one appended is current.
void Append(TRecordTable& table, const char* field, const std::string& value) {
    table.AddRecord();
    table.FieldNamed(field).SetText(value);
    table.SaveRecord();
}

TEST(RecordTable, TablesHaveTheirFieldsInOrder) {
    TPatchTables tables;
    std::vector<std::string> names;
    for (const auto& def : tables.TextureTable.Fields()) names.push_back(def.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pos", "DirID", "Name", "Desc", "Size", "Type", "Dimensions",
                                               "ImagePos", "Paletted", "Width", "Height", "Bits", "SizeBytes",
                                               "FPos", "Kombi"}));
    EXPECT_EQ(tables.EntryTable.Capacity(), 5000);
    EXPECT_EQ(tables.TextureTable.Capacity(), 15000);
    EXPECT_EQ(tables.ManifestTable.Capacity(), 1500);
}

struct WriteCase {
    const char* label;
    const char* field;  // of EntryTable / TextureTable
    // Null stands for a field that is never written. The TField arrives by value, so a write
    // through the copy has to reach the table's own record.
    std::function<void(TField)> write;
    std::string text;   // what AsText gives
    int64_t number;     // what AsLargeInt gives (text fields: not checked when -1)
};

class FieldWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FieldWrites, ReadBackAsTheKindKeepsThem) {
    const WriteCase& c = GetParam();
    TPatchTables tables;
    // Each case's field name is looked up in this table, so a new case must name a field of
    // TextureTable.
    TRecordTable& table = tables.TextureTable;
    table.AddRecord();
    if (c.write) c.write(table.FieldNamed(c.field));
    table.SaveRecord();
    EXPECT_EQ(table.FieldNamed(c.field).AsText(), c.text);
    // Because -1 switches the number check off, a case cannot expect -1 itself; the negative case
    // uses -3 for that reason.
    if (c.number != -1) {
        EXPECT_EQ(table.FieldNamed(c.field).AsLargeInt(), c.number);
    }
}

// An Integer field keeps the low 32 bits: 2^32 + 5 reads back as 5, while the LargeInt field holds
// 6442450944 whole. An integer never written gives the number 0 but an empty text, not "0".
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldWrites,
    ::testing::Values(
        WriteCase{"longTextIsCut", "Name", [](TField f) { f.SetText(std::string(40, 'n')); }, std::string(32, 'n'), -1},
        WriteCase{"textCutAtNul", "Name", [](TField f) { f.SetText(std::string("ab\0cd", 5)); }, "ab", -1},
        WriteCase{"textKeepsBlanks", "Name", [](TField f) { f.SetText(" a "); }, " a ", -1},
        WriteCase{"integerIntoText", "Dimensions", [](TField f) { f.SetInteger(4096); }, "4096", 4096},
        WriteCase{"negativeIntoText", "Dimensions", [](TField f) { f.SetInteger(-3); }, "-3", -3},
        WriteCase{"neverWrittenText", "Name", nullptr, "", -1},
        WriteCase{"neverWrittenInteger", "Size", nullptr, "", 0},
        WriteCase{"integerWraps", "Size", [](TField f) { f.SetLargeInt(int64_t{1} << 32 | 5); }, "5", 5},
        WriteCase{"largeIntKeeps64Bits", "FPos", [](TField f) { f.SetLargeInt(int64_t{3} << 31); }, "6442450944",
                  int64_t{3} << 31},
        WriteCase{"boolean", "Paletted", [](TField f) { f.SetBoolean(true); }, "True", 1}),
    [](const auto& info) { return std::string(info.param.label); });

// The plain readers answer with 0, false or an empty text here, just as they would for such a
// value once written; IsNull is what tells the two apart.
TEST(RecordTable, NeverWrittenFieldsAreEmpty) {
    TPatchTables tables;
    TRecordTable& t = tables.TextureTable;
    t.AddRecord();
    t.SaveRecord();
    EXPECT_TRUE(t.FieldNamed("Size").IsNull());
    EXPECT_EQ(t.FieldNamed("Size").AsInteger(), 0);
    EXPECT_FALSE(t.FieldNamed("Paletted").AsBoolean());
    EXPECT_EQ(t.FieldNamed("Type").AsText(), "");
}

TEST(RecordTable, EntryTableSizeFieldHoldsText) {
    TPatchTables tables;
    tables.EntryTable.AddRecord();
    tables.EntryTable.FieldNamed("Size").SetInteger(4096);
    // Thirty characters go in and 24 stay, which ends the name at "x", the 24th letter.
    tables.EntryTable.FieldNamed("Name").SetText("abcdefghijklmnopqrstuvwxyz0123");
    tables.EntryTable.SaveRecord();
    EXPECT_EQ(tables.EntryTable.FieldNamed("Size").AsText(), "4096");
    EXPECT_EQ(tables.EntryTable.FieldNamed("Name").AsText(), "abcdefghijklmnopqrstuvwx");
}

// Def().Name gives the spelling of the table's layout, whatever spelling the caller used. A name
// the table lacks throws instead of returning an empty field.
TEST(RecordTable, FieldNamesIgnoreCase) {
    TPatchTables tables;
    TRecordTable& m = tables.ManifestTable;
    for (const char* name : {"txdname", "TXdName"}) EXPECT_EQ(m.FieldNamed(name).Def().Name, "TXDname");
    for (const char* name : {"IMaGeName", "imagename"}) EXPECT_EQ(m.FieldNamed(name).Def().Name, "ImageName");
    EXPECT_EQ(m.FieldNamed("bits").Def().Name, "Bits");
    EXPECT_THROW(m.FieldNamed("Kombi"), EDatabaseError);
}

TEST(RecordTable, CapacityIsNoLimit) {
    TPatchTables tables;
    // One record more than the 5000 that EntryTable gives as its Capacity.
    for (int i = 1; i <= 5001; ++i) {
        tables.EntryTable.AddRecord();
        tables.EntryTable.FieldNamed("Pos").SetInteger(i);
        tables.EntryTable.SaveRecord();
    }
    EXPECT_EQ(tables.EntryTable.RecordTotal(), 5001);
    EXPECT_EQ(tables.EntryTable.FieldNamed("Pos").AsInteger(), 5001);  // the saved record is current
}

// A negative size keeps no characters, yet the write still counts, so IsNull is false. The integer
// field beside it shows that the text does not spill into its neighbour.
TEST(RecordTable, TextFieldOfSizeBelowZeroHoldsNothing) {
    TRecordTable table("t", 0, {{"Note", TFieldKind::Text, -1}, {"N", TFieldKind::Integer, 0}});
    table.AddRecord();
    table.FieldNamed("Note").SetText("abc");
    table.FieldNamed("N").SetInteger(7);
    table.SaveRecord();
    EXPECT_EQ(table.FieldNamed("Note").AsText(), "");
    EXPECT_FALSE(table.FieldNamed("Note").IsNull());
    EXPECT_EQ(table.FieldNamed("N").AsInteger(), 7);
}

TEST(RecordTable, Navigation) {
    TPatchTables tables;
    TRecordTable& m = tables.ManifestTable;
    m.GoFirst();
    EXPECT_TRUE(m.AtEnd());
    Append(m, "IMGName", "a");
    Append(m, "IMGName", "b");
    m.GoFirst();
    EXPECT_FALSE(m.AtEnd());
    EXPECT_EQ(m.FieldNamed("IMGName").AsText(), "a");
    // Landing on the last record is not the end yet; only a further GoNext sets AtEnd. Loops of
    // the form GoFirst, AtEnd, GoNext depend on this, or they would skip the last record.
    m.GoNext();
    EXPECT_FALSE(m.AtEnd());
    m.GoNext();
    EXPECT_TRUE(m.AtEnd());
    EXPECT_EQ(m.FieldNamed("IMGName").AsText(), "b");  // the last record stays current
    m.ClearTable();
    EXPECT_EQ(m.RecordTotal(), 0);
    m.GoFirst();
    EXPECT_TRUE(m.AtEnd());
}

// The arguments after the field name are ignoring case and descending order. "A" was appended
// before "a" and "b" before "B", so ignoring case the result must be A, a, b, B.
TEST(RecordTable, SortKeepsAppendOrderOfNamesEqualButForCase) {
    TPatchTables tables;
    TRecordTable& m = tables.ManifestTable;
    for (const char* name : {"b", "A", "B", "a"}) Append(m, "IMGName", name);
    m.SortByField("IMGName", true, false);
    EXPECT_EQ(Column(m, "IMGName"), (std::vector<std::string>{"A", "a", "b", "B"}));

    m.ClearTable();
    // \xE9 and \xC9 are the small and capital form of one Latin-1 letter, so they tie like "a" and
    // "A" and keep their append order.
    for (const char* name : {"\xE9", "B", "a", "\xC9", "b", "A"}) Append(m, "IMGName", name);
    m.SortByField("IMGName", true, false);
    EXPECT_EQ(Column(m, "IMGName"), (std::vector<std::string>{"a", "A", "B", "b", "\xE9", "\xC9"}));
    // Turning the ascending result round would not do: it would give \xC9, \xE9, b, B, A, a, with
    // each pair swapped. The ties have to be settled by creation order separately from the
    // direction.
    m.SortByField("IMGName", true, true);  // descending: ties still lowest creation first
    EXPECT_EQ(Column(m, "IMGName"), (std::vector<std::string>{"\xE9", "\xC9", "B", "b", "a", "A"}));
}

TEST(RecordTable, SortKeepsTheCurrentRecord) {
    TPatchTables tables;
    TRecordTable& m = tables.ManifestTable;
    for (const char* name : {"c", "b", "a"}) Append(m, "IMGName", name);
    m.GoFirst();  // "c"
    m.SortByField("IMGName", true, false);
    // The sort moves the record and the current position follows it: "c" goes from index 0 to 2.
    // Both checks read the table directly, since Column would move the current record.
    EXPECT_EQ(m.FieldNamed("IMGName").AsText(), "c");
    EXPECT_EQ(m.CurrentIndex(), 2);
}

TEST(RecordTable, SortOnIntegers) {
    TPatchTables tables;
    TRecordTable& m = tables.ManifestTable;
    for (int bits : {16, -1, 8, 16}) {
        m.AddRecord();
        m.FieldNamed("Bits").SetInteger(bits);
        // The record being added is not yet counted, so the four records are labelled "0" to "3"
        // in order of creation.
        m.FieldNamed("ArcName").SetText(std::to_string(m.RecordTotal()));
        m.SaveRecord();
    }
    // The order is by number: -1, 8, 16, 16, which gives the labels 1, 2, 0, 3. Compared as text,
    // "16" would come before "8" and the labels would be 1, 0, 3, 2. The two 16s keep their
    // creation order.
    m.SortByField("bits", false, false);
    EXPECT_EQ(Column(m, "ArcName"), (std::vector<std::string>{"1", "2", "0", "3"}));
}

struct FindCase {
    const char* label;
    std::vector<std::string> kombis;
    int currentBefore;  // -1: none touched after appending (the last is current)
    std::string value;
    bool found;
    // This stays -1 for an empty table, and equals the index before the lookup when nothing is
    // found.
    int currentAfter;
};

class FindRecordCases : public ::testing::TestWithParam<FindCase> {};

// Both the answer and the position are checked, because callers read the fields of the current
// record after a lookup: a hit must move to the match, and a miss must leave the position alone.
TEST_P(FindRecordCases, AnswerAndCurrentRecordAreThoseOfTheScan) {
    const FindCase& c = GetParam();
    TPatchTables tables;
    TRecordTable& t = tables.TextureTable;
    for (const auto& k : c.kombis) Append(t, "Kombi", k);
    if (c.currentBefore >= 0) t.GoToIndex(c.currentBefore);
    EXPECT_EQ(t.FindRecord("Kombi", c.value, true), c.found);
    EXPECT_EQ(t.CurrentIndex(), c.currentAfter);
}

// A matching current record wins over an earlier match; otherwise the first match from the top is
// taken. With k, x, K the lookup stays on index 2 when it starts there, but goes to 0 when it
// starts from 1. \xD7 and \xF7 lie 0x20 apart as a capital and its small letter do, and still must
// not match.
INSTANTIATE_TEST_SUITE_P(
    Lookup, FindRecordCases,
    ::testing::Values(
        FindCase{"emptyTable", {}, -1, "a", false, -1},
        FindCase{"ignoresAsciiCase", {"x.txd.a", "generic.txd.road"}, 0, "GENERIC.TXD.Road", true, 1},
        FindCase{"ignoresLatin1Case", {"x", "t.txd.\xC9t\xC9"}, 0, "t.txd.\xE9T\xE9", true, 1},
        FindCase{"multiplicationSignIsNoCapital", {"x", "t.txd.\xD7"}, 0, "t.txd.\xF7", false, 0},
        FindCase{"prefixDoesNotMatch", {"abcd"}, 0, "abc", false, 0},
        FindCase{"longerValueDoesNotMatch", {"abc"}, 0, "abcd", false, 0},
        FindCase{"duplicateStaysOnCurrentSecond", {"k", "x", "K"}, 2, "k", true, 2},
        FindCase{"duplicateGoesToFirstOtherwise", {"k", "x", "K"}, 1, "K", true, 0},
        FindCase{"failureKeepsCurrent", {"a", "b", "c"}, 1, "d", false, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// The index behind FindRecord must give exactly the scan's answers, also
// while records are appended, rewritten and sorted between lookups.
TEST(RecordTable, IndexedLookupAgreesWithTheScan) {
    // Few keys mean many duplicates. They include pairs equal but for case, prefixes of one
    // another and the empty text, which are the places where an index and a scan could differ.
    const std::vector<std::string> keys = {"a", "A", "ab", "aB", "\xC9", "\xE9", "b", "", "ba"};
    // The fixed seed makes the steps repeat, so a failing step number can be reached again under a
    // debugger.
    std::mt19937 random(7);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    TPatchTables tables;
    TRecordTable& t = tables.TextureTable;
    for (int step = 0; step < 3000; ++step) {
        // Of six equally likely draws, two append, one rewrites a saved record, one may sort or
        // clear, and two look up and compare.
        switch (pick(6)) {
            case 0:
            case 1:
                t.AddRecord();
                t.FieldNamed("Kombi").SetText(keys[pick(keys.size())]);
                // About a third of the records leave DirID unwritten. Its text is then empty, so a
                // lookup of "0" must not find them. The cast comes before the subtraction because
                // 0 - 1 in size_t would wrap.
                if (pick(3) != 0) t.FieldNamed("DirID").SetInteger(static_cast<int32_t>(pick(4)) - 1);
                t.SaveRecord();
                break;
            case 2:
                if (t.RecordTotal() > 0) {
                    t.GoToIndex(static_cast<int>(pick(static_cast<size_t>(t.RecordTotal()))));
                    // This writes to a saved record with no AddRecord or SaveRecord around it, so
                    // the lookup must notice a changed key from the field write alone.
                    t.FieldNamed("Kombi").SetText(keys[pick(keys.size())]);
                }
                break;
            case 3:
                // Sorting and clearing are kept rare so that the table has time to grow: about 500
                // of the 3000 steps come here, giving roughly 50 sorts and 10 clears.
                if (pick(10) == 0) t.SortByField("Kombi", pick(2) == 0, pick(2) == 0);
                if (pick(50) == 0) t.ClearTable();
                break;
            default: {
                // Mostly the texts; sometimes an integer field, looked up by its decimal text.
                const bool numbers = pick(5) == 0;
                const char* field = numbers ? "DirID" : "Kombi";
                const std::string value =
                    numbers ? std::to_string(static_cast<int>(pick(4)) - 1) : keys[pick(keys.size())];
                const bool ignoreCase = pick(4) != 0;
                // Collecting the column below moves the current record. It is put back before
                // FindRecord runs, because the answer depends on where the lookup starts; -1 means
                // the table is empty and there is nothing to restore.
                const int before = t.CurrentIndex();
                std::vector<std::string> column;
                for (int i = 0; i < t.RecordTotal(); ++i) {
                    t.GoToIndex(i);
                    column.push_back(t.FieldNamed(field).AsText());
                }
                if (before >= 0) t.GoToIndex(before);
                auto same = [&](const std::string& s) {
                    return ignoreCase ? SameTextIgnoreCase(s, value) : s == value;
                };
                // The plain scan that sets the expected answer: the current record first, then the
                // first match from the top. The loop condition tests expected, so an accepted
                // current record is not replaced by an earlier duplicate.
                int expected = -1;
                if (before >= 0 && same(column[static_cast<size_t>(before)])) expected = before;
                for (size_t i = 0; expected < 0 && i < column.size(); ++i)
                    if (same(column[i])) expected = static_cast<int>(i);
                ASSERT_EQ(t.FindRecord(field, value, ignoreCase), expected >= 0) << "step " << step;
                // A miss must leave the position where it was. These are ASSERTs because the later
                // steps build on this state, so going on after a difference would only report its
                // consequences.
                ASSERT_EQ(t.CurrentIndex(), expected >= 0 ? expected : before) << "step " << step;
            }
        }
    }
}

// The lookup ignoring case folds Latin-1 capitals (the user's locale), not
// only A-Z; the multiplication and division signs are no letters.
TEST(RecordTable, LookupIgnoringCaseFoldsLatin1Letters) {
    TPatchTables tables;
    TRecordTable& t = tables.TextureTable;
    for (const char* kombi : {"generic.txd.road", "hud.txd.\xC9T\xC9", "x.txd.\xD7", "y.txd.\xDE\xDF"})
        Append(t, "Kombi", kombi);
    struct Lookup {
        const char* value;
        int found;  // record index, -1 for none
    };
    // \xDE folds to \xFE, as \xC9 does to \xE9, by adding 0x20. \xDF has no such partner: it
    // matches itself, and \xFF, 0x20 above it, must not be taken for its small form.
    for (const Lookup& l : {Lookup{"GENERIC.TXD.Road", 0}, Lookup{"HUD.txd.\xE9t\xE9", 1}, Lookup{"x.txd.\xF7", -1},
                            Lookup{"y.txd.\xFE\xDF", 3}, Lookup{"y.txd.\xFE\xFF", -1}}) {
        EXPECT_EQ(t.FindRecord("Kombi", l.value, true), l.found >= 0) << l.value;
        // After a miss the current record is still the one an earlier lookup left, so there is no
        // fixed index to expect.
        if (l.found >= 0) {
            EXPECT_EQ(t.CurrentIndex(), l.found) << l.value;
        }
        // One character more must turn each hit into a miss, so a match on the beginning alone is
        // not enough.
        EXPECT_FALSE(t.FindRecord("Kombi", std::string(l.value) + "x", true));
    }
    EXPECT_FALSE(t.FindRecord("Kombi", "GENERIC.TXD.Road", false)) << "case counts without ignoreCase";
}

}  // namespace
}  // namespace gta3
