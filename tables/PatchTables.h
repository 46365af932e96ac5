// The three record tables of the patcher and their fields.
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
#pragma once

#include "RecordTable.h"

namespace gta3 {

struct TPatchTables {
    // Creates EntryTable, TextureTable and ManifestTable in this order.
    TPatchTables();

    TRecordTable EntryTable;
    TRecordTable TextureTable;
    TRecordTable ManifestTable;
};

}  // namespace gta3
