/*
 * Defines the fields of the three tables by passing each TRecordTable constructor a name, a
 * capacity and a list built with the small helpers below.
 */
#include "PatchTables.h"

namespace gta3 {

namespace {

// Size matters to text fields alone, so the other kinds pass 0.
TFieldDef Int(const char* name) { return {name, TFieldKind::Integer, 0}; }
TFieldDef Large(const char* name) { return {name, TFieldKind::LargeInt, 0}; }
TFieldDef Bool(const char* name) { return {name, TFieldKind::Boolean, 0}; }
TFieldDef Text(const char* name, int size) { return {name, TFieldKind::Text, size}; }

}  // namespace

// List order sets each field's index. EntryTable's Size is text, so sorting by it puts "100"
// before "20".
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
