// The three record tables (IMG entries, textures, manifest records), their
// fields, and the typed rows code reads and writes them as.
//
// EntryTable (room for 5000): the entries of one IMG archive, or the one
// entry that stands for a lone TXD file.
//   Pos int, Name text 24, Size text 24 (bytes, decimal), String int,
//   NewPos int, FPos large int (byte offset in the archive)
// TextureTable (room for 15000): one record per texture of every TXD entry.
//   Pos int, DirID int, Name text 32, Desc text 32, Size int, Type text 40,
//   Dimensions text 40, ImagePos large int, Paletted bool, Width int,
//   Height int, Bits int, SizeBytes int, FPos large int, Kombi text 100
// ManifestTable (room for 1500): one record per manifest record.
//   IMGName text 40, TXDname text 40, ImageName text 40, ArcName text 40,
//   Bits int
//
// File positions are held in 64 bits, so IMG entries that begin 2 GiB or
// more into the archive are addressed correctly.
//
// Code reads and writes the records as rows (TEntryRow, TTextureRow,
// TManifestRow) through TTypedTable, which looks the places of a row's
// fields up once, when it is made: a field name that the table lacks fails
// there, not when a record is first read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RecordTable.h"

namespace gta3 {

// One EntryTable record. String and NewPos are never written.
struct TEntryRow {
    int32_t Pos = 0;  // the entry's number in the directory, from 1
    std::string Name;
    // Bytes. The table holds it as decimal text; it is read as the longest
    // leading run of an optional "-" and digits, and as 0 where there is no
    // such run or its value does not fit 64 bits.
    int64_t Size = 0;
    int64_t FPos = 0;

    int64_t End() const { return FPos + Size; }
};

// The fields a texture has only when the index knows its raster kind
// (8-bit paletted, 16- or 32-bit, one level, uncompressed).
struct TKnownRaster {
    std::string Type;  // "8bit paletted", "16bit" or "32bit"
    int64_t ImagePos = 0;
    bool Paletted = false;
    int32_t Bits = 0;
    int32_t Size = 0;  // the pixel data's length, as the texture gives it
};

// One TextureTable record.
struct TTextureRow {
    int32_t Pos = 0;    // the texture's number in its TXD, from 1
    int32_t DirID = 0;  // the Pos of its TXD entry
    std::string Name, Desc;
    std::string Dimensions;  // "WxH"
    int32_t Width = 0, Height = 0;
    int32_t SizeBytes = 0;
    int64_t FPos = 0;
    std::string Kombi;  // TXD entry name "." texture name
    // Empty: those fields are never written (they read as empty).
    std::optional<TKnownRaster> Raster;
};

// One ManifestTable record.
struct TManifestRow {
    std::string IMGName, TXDname, ImageName, ArcName;
    int32_t Bits = 0;
};

// One table read and written as rows of type Row (one of the three above).
template <class Row>
class TTypedTable {
public:
    // Raises EDatabaseError if `table` lacks a field of Row.
    explicit TTypedTable(TRecordTable& table);

    TRecordTable& Table() const { return *table_; }
    // The current record (or the one being added); a default row if none.
    Row Current() const;
    // Appends `row` as a record and makes it current.
    void Add(const Row& row);

private:
    TRecordTable* table_;
    std::vector<int> fields_;  // per field of Row: its place in the table
};

extern template class TTypedTable<TEntryRow>;
extern template class TTypedTable<TTextureRow>;
extern template class TTypedTable<TManifestRow>;

struct TPatchTables {
    // Creates EntryTable, TextureTable and ManifestTable in this order.
    TPatchTables();

    TRecordTable EntryTable;
    TRecordTable TextureTable;
    TRecordTable ManifestTable;

    TTypedTable<TEntryRow> EntryRows{EntryTable};
    TTypedTable<TTextureRow> TextureRows{TextureTable};
    TTypedTable<TManifestRow> ManifestRows{ManifestTable};
};

}  // namespace gta3
