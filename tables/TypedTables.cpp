/*
 * Builds the three record tables with their field lists and converts between their records and
 * typed rows. For each row type a layout pairs a list of field names with an enum of places.
 * TTypedTable turns those names into field indexes once, when it is made; Current and Add then
 * hand the layout a small function that goes from a place to the table's field. Reading and
 * writing so share one name list, and a table may hold its fields in another order or have some
 * that no row carries.
 */
#include "TypedTables.h"

#include <array>
#include <charconv>

namespace gta3 {

namespace {

// The last value is a text field's size, so the other kinds pass 0.
TFieldDef Int(const char* name) { return {name, TFieldKind::Integer, 0}; }
TFieldDef Large(const char* name) { return {name, TFieldKind::LargeInt, 0}; }
TFieldDef Bool(const char* name) { return {name, TFieldKind::Boolean, 0}; }
TFieldDef Text(const char* name, int size) { return {name, TFieldKind::Text, size}; }

// The entry size's text as a number: a leading "-" and digits, as far as
// they go; 0 without digits or beyond 64 bits. Never raises: the text may
// have been written by anyone.
int64_t SizeFromText(const std::string& text) {
    int64_t value = 0;
    // from_chars skips no leading space and takes no "+", so "2048 bytes" gives 2048 but " 2048"
    // gives 0.
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

// How each row type maps to its table: the names of its fields, in the
// order of its Place enum, and its reading and writing through `field`
// (a place -> TField).
template <class Row>
struct TRowLayout;

template <>
struct TRowLayout<TEntryRow> {
    // Each place is an index into kNames, and through it into fields_, so the two lists must
    // change together. The table's own order does not matter: FPos is place 3 here but the sixth
    // field of EntryTable.
    enum Place { Pos, Name, Size, FPos };
    static constexpr std::array kNames{"Pos", "Name", "Size", "FPos"};

    template <class Field>
    static TEntryRow Read(Field field) {
        TEntryRow row;
        row.Pos = field(Pos).AsInteger();
        row.Name = field(Name).AsText();
        // The field is text, so it is parsed here; text that is no number gives 0 and the rest of
        // the row is still read.
        row.Size = SizeFromText(field(Size).AsText());
        row.FPos = field(FPos).AsLargeInt();
        return row;
    }

    template <class Field>
    static void Write(Field field, const TEntryRow& row) {
        field(Pos).SetInteger(row.Pos);
        field(Name).SetText(row.Name);
        field(Size).SetLargeInt(row.Size);  // as decimal text
        field(FPos).SetLargeInt(row.FPos);
    }
};

template <>
struct TRowLayout<TTextureRow> {
    enum Place {
        Pos, DirID, Name, Desc, Size, Type, Dimensions, ImagePos, Paletted, Width, Height, Bits, SizeBytes, FPos,
        Kombi
    };
    // Fifteen names for the fifteen places above. Two names swapped here alone would still
    // compile, but Read and Write would then use each other's fields.
    static constexpr std::array kNames{"Pos",      "DirID", "Name",   "Desc", "Size",      "Type", "Dimensions",
                                       "ImagePos", "Paletted", "Width", "Height", "Bits", "SizeBytes", "FPos",
                                       "Kombi"};

    template <class Field>
    static TTextureRow Read(Field field) {
        TTextureRow row;
        row.Pos = field(Pos).AsInteger();
        row.DirID = field(DirID).AsInteger();
        row.Name = field(Name).AsText();
        row.Desc = field(Desc).AsText();
        row.Dimensions = field(Dimensions).AsText();
        row.Width = field(Width).AsInteger();
        row.Height = field(Height).AsInteger();
        row.SizeBytes = field(SizeBytes).AsInteger();
        row.FPos = field(FPos).AsLargeInt();
        row.Kombi = field(Kombi).AsText();
        // The known kind's fields are written together, Bits among them.
        if (!field(Bits).IsNull())
            row.Raster = TKnownRaster{field(Type).AsText(), field(ImagePos).AsLargeInt(), field(Paletted).AsBoolean(),
                                      field(Bits).AsInteger(), field(Size).AsInteger()};
        return row;
    }

    template <class Field>
    static void Write(Field field, const TTextureRow& row) {
        field(Pos).SetInteger(row.Pos);
        field(DirID).SetInteger(row.DirID);
        field(Name).SetText(row.Name);
        field(Desc).SetText(row.Desc);
        field(Dimensions).SetText(row.Dimensions);
        field(Width).SetInteger(row.Width);
        field(Height).SetInteger(row.Height);
        field(SizeBytes).SetInteger(row.SizeBytes);
        field(FPos).SetLargeInt(row.FPos);
        field(Kombi).SetText(row.Kombi);
        // Leaves the five raster fields unset, so Bits stays null and Read gives back an empty
        // Raster. Writing 0 to Bits instead would turn an unknown raster into a known one.
        if (!row.Raster) return;
        field(Type).SetText(row.Raster->Type);
        field(ImagePos).SetLargeInt(row.Raster->ImagePos);
        field(Paletted).SetBoolean(row.Raster->Paletted);
        field(Bits).SetInteger(row.Raster->Bits);
        field(Size).SetInteger(row.Raster->Size);
    }
};

template <>
struct TRowLayout<TManifestRow> {
    enum Place { IMGName, TXDname, ImageName, ArcName, Bits };
    static constexpr std::array kNames{"IMGName", "TXDname", "ImageName", "ArcName", "Bits"};

    template <class Field>
    static TManifestRow Read(Field field) {
        // The values fill the row by position, so they must follow the order in which TManifestRow
        // declares its members; two swapped texts would still compile.
        return {field(IMGName).AsText(), field(TXDname).AsText(), field(ImageName).AsText(), field(ArcName).AsText(),
                field(Bits).AsInteger()};
    }

    template <class Field>
    static void Write(Field field, const TManifestRow& row) {
        field(IMGName).SetText(row.IMGName);
        field(TXDname).SetText(row.TXDname);
        field(ImageName).SetText(row.ImageName);
        field(ArcName).SetText(row.ArcName);
        field(Bits).SetInteger(row.Bits);
    }
};

}  // namespace

// Keeps the table's address without owning it, so the table must outlive this object.
template <class Row>
TTypedTable<Row>::TTypedTable(TRecordTable& table) : table_(&table) {
    // Pushed in the order of kNames, which makes fields_[place] the table's index for that place's
    // name.
    for (const char* name : TRowLayout<Row>::kNames) fields_.push_back(table.FieldIndex(name));
}

template <class Row>
Row TTypedTable<Row>::Current() const {
    // The field is looked up in the table at each call, so the row comes from whichever record is
    // current then.
    return TRowLayout<Row>::Read([this](int place) { return table_->FieldAt(fields_[static_cast<size_t>(place)]); });
}

template <class Row>
void TTypedTable<Row>::Add(const Row& row) {
    // Comes first because Write sets the fields of the record being added; SaveRecord then ends
    // the addition.
    table_->AddRecord();
    TRowLayout<Row>::Write([this](int place) { return table_->FieldAt(fields_[static_cast<size_t>(place)]); }, row);
    table_->SaveRecord();
}

// The members are defined only in this source file, and the header declares these three as extern
// templates. A new row type needs a layout, a line here and one in the header.
template class TTypedTable<TEntryRow>;
template class TTypedTable<TTextureRow>;
template class TTypedTable<TManifestRow>;

// The tables are declared before the typed rows in the class, so they are complete when the rows'
// constructors look up their fields. The names here must match those in the layouts. String and
// NewPos have no place in TEntryRow.
TPatchTables::TPatchTables()
    : EntryTable("EntryTable", 5000,
                 {Int("Pos"), Text("Name", 24), Text("Size", 24), Int("String"), Int("NewPos"), Large("FPos")}),
      TextureTable("TextureTable", 15000,
                   {Int("Pos"), Int("DirID"), Text("Name", 32), Text("Desc", 32), Int("Size"),
                    Text("Type", 40), Text("Dimensions", 40), Large("ImagePos"), Bool("Paletted"),
                    Int("Width"), Int("Height"), Int("Bits"), Int("SizeBytes"), Large("FPos"),
                    Text("Kombi", 100)}),
      ManifestTable("ManifestTable", 1500,
                    {Text("IMGName", 40), Text("TXDname", 40), Text("ImageName", 40), Text("ArcName", 40),
                     Int("Bits")}) {}

}  // namespace gta3
