// The texture sheet's page: one self-contained HTML file (inline style, no
// script, nothing fetched) with one table row per texture and its pictures
// as PNG files beside the page. Transparent pixels show over a checkerboard
// whose squares are half a shown texel, from 4 to 8 pixels, so that every
// texel covers whole squares and a semi-transparent one shows them through;
// small textures are scaled up by a whole factor, pixel for pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gta3 {

// One picture cell: a PNG in the page's folder, or why there is none.
struct TSheetPicture {
    std::string File;  // the PNG's file name; empty when there is no picture
    uint16_t Width = 0;
    uint16_t Height = 0;
    std::string Note;  // why there is no picture
};

struct TSheetRow {
    std::string GameFile;
    std::string GameFileFound;  // where the game file was found, when not at GameFile itself
    std::string TxdName;
    std::string TextureName;
    std::string Size;  // "64x32"; empty when unknown
    std::string Kind;  // the raster kind; empty when unknown
    std::vector<TSheetPicture> Pictures;  // one per picture column
    std::optional<std::string> Outcome;   // the run's log line; shown as "unknown" when empty
    std::string Overwrites;               // the earlier run it would write over, in words; shown under the outcome
    std::string OutcomeWords;             // Outcome in a player's words
    bool OutcomeWritten = false;          // the record would be written
};

struct TSheet {
    std::string Title;
    std::string Summary;  // a line under the title
    std::string Source;   // a line under it: the game folder compared against, and when the sheet was made
    bool ShowGameFile = true;
    std::vector<std::string> PictureColumns;  // their headings
    bool ShowOutcome = false;
    std::vector<TSheetRow> Rows;
};

// The page. Names are single-byte text: bytes from 0x80 show as the Latin-1
// characters, control bytes as \xNN.
std::string SheetHtml(const TSheet& sheet);

// How large a picture of `width` × `height` pixels shows: a side of 128 or
// less is scaled up by the largest whole factor that keeps it within 128;
// one above 256 is scaled down to 256.
struct TShownSize {
    uint32_t Width;
    uint32_t Height;
};
TShownSize ShownSize(uint16_t width, uint16_t height);

// The side of a checkerboard square under a picture of `width` pixels shown
// `shownWidth` wide: half a shown texel, at least 4 and at most 8 pixels.
uint32_t CheckerSquare(uint16_t width, uint32_t shownWidth);

}  // namespace gta3
