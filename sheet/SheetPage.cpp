/*
 * Turns a filled TSheet into the text of one HTML page; nothing is read from or written to disk
 * here. SheetHtml lays out the heading row and then the records, testing the same flags for both
 * so that headings and cells stay in line. The cell helpers return finished table cells and pass
 * the sheet's text through Escape, while ShownSize and CheckerSquare work out the pixel sizes that
 * PictureCell puts into the markup. No state is kept between calls.
 */
#include "SheetPage.h"

#include <algorithm>
#include <cstdio>


namespace gta3 {

namespace {

// Squares in two greys under every picture; their size is set per picture.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 16px; color: #222; background: #f6f6f6; }
h1 { font-size: 20px; margin: 0 0 4px; }
p.summary { margin: 0 0 4px; color: #555; }
p.source { margin: 0 0 12px; color: #555; }
.found, .overwrites { color: #555; font-size: 12px; }
table { border-collapse: collapse; background: #fff; }
th, td { border: 1px solid #ccc; padding: 4px 8px; text-align: left; vertical-align: middle; }
th { background: #e9e9e9; }
td.num { text-align: right; color: #777; }
.pic { display: inline-block; line-height: 0;
       background-color: #fff;
       background-image: linear-gradient(45deg, #ccc 25%, transparent 25%, transparent 75%, #ccc 75%),
                         linear-gradient(45deg, #ccc 25%, transparent 25%, transparent 75%, #ccc 75%);
       background-size: 16px 16px; background-position: 0 0, 8px 8px; }
.pic img { image-rendering: crisp-edges; image-rendering: pixelated; display: block; }
.note { color: #a33; font-size: 12px; max-width: 220px; }
.ok { color: #176117; }
.skip { color: #9a5a00; }
.unknown { color: #888; }
)";

// The result is plain ASCII, so the page's utf-8 declaration holds whatever bytes a name has: byte
// 0xE9 becomes &#233; and a newline becomes the four characters \x0A. Both quote marks are
// replaced too, because the text also goes into attributes.
std::string Escape(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else if (c >= 0x80) {
                out += "&#" + std::to_string(c) + ";";
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Takes raw text and escapes it here, so text escaped beforehand would show its entities. The
// class name goes in as it is and must be a plain literal.
std::string Cell(const std::string& text, const char* cls = nullptr) {
    return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + Escape(text) + "</td>";
}

std::string PictureCell(const TSheetPicture& picture) {
    if (picture.File.empty()) return "<td><div class=\"note\">" + Escape(picture.Note) + "</div></td>";
    const TShownSize shown = ShownSize(picture.Width, picture.Height);
    // The name serves as link, image source and alt text. It is not URL-encoded, which suits the
    // letters, digits, ".", "-" and "_" that PictureFileName leaves in names.
    const std::string file = Escape(picture.File);
    const std::string title = Escape(picture.File + ", " + std::to_string(picture.Width) + "x" +
                                     std::to_string(picture.Height) + " pixels");
    // The two gradients draw one square of each grey per tile of two squares.
    const uint32_t side = CheckerSquare(picture.Width, shown.Width);
    // The second gradient is shifted by one square both ways to fill the gaps of the first; a side
    // of 4 gives tiles of 8px.
    const std::string square = std::to_string(side) + "px", tile = std::to_string(2 * side) + "px";
    const std::string style =
        "background-size: " + tile + " " + tile + "; background-position: 0 0, " + square + " " + square;
    return "<td><a class=\"pic\" style=\"" + style + "\" href=\"" + file + "\" title=\"" + title +
           "\"><img src=\"" + file +
           "\" width=\"" + std::to_string(shown.Width) + "\" height=\"" + std::to_string(shown.Height) +
           "\" alt=\"" + file + "\"></a></td>";
}

// What a run would do in plain words, the log line itself as the tooltip;
// under it, the earlier run it would write over.
std::string OutcomeCell(const TSheetRow& row) {
    // Must come before the outcome is dereferenced for the tooltip below.
    if (!row.Outcome) return Cell("unknown", "unknown");
    const std::string& words = row.OutcomeWords;
    // The class hangs on the wording: a text that starts with "skipped" is coloured as a skip, and
    // one neither written nor skipped, such as a failed write's log line, gets no class.
    const char* cls = row.OutcomeWritten ? "ok" : words.rfind("skipped", 0) == 0 ? "skip" : nullptr;
    const std::string under =
        row.Overwrites.empty() ? "" : "<br><span class=\"overwrites\">" + Escape(row.Overwrites) + "</span>";
    // Put together by hand because Cell would escape the markup in the second line.
    return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + " title=\"" +
           Escape(*row.Outcome) + "\">" + Escape(words) + under + "</td>";
}

// The manifest's name, and where the file was found when that differs.
std::string GameFileCell(const TSheetRow& row) {
    if (row.GameFileFound.empty() || row.GameFileFound == row.GameFile) return Cell(row.GameFile);
    return "<td>" + Escape(row.GameFile) + "<br><span class=\"found\">found as " + Escape(row.GameFileFound) +
           "</span></td>";
}

}  // namespace

// A 16 pixel picture shown 128 wide gives 128 / 32 = 4; one of 4 pixels gives 16, held to 8. Width
// 0 counts as 1 to avoid dividing by zero.
uint32_t CheckerSquare(uint16_t width, uint32_t shownWidth) {
    const uint32_t halfTexel = shownWidth / (2 * std::max<uint32_t>(width, 1));
    return std::clamp<uint32_t>(halfTexel, 4, 8);
}

TShownSize ShownSize(uint16_t width, uint16_t height) {
    const uint32_t side = std::max<uint32_t>({width, height, 1});
    if (side <= 128) {
        // Whole division keeps texels square and equal: 48x20 gets factor 2 and shows as 96x40,
        // not stretched to 128.
        const uint32_t factor = 128 / side;
        return {width * factor, height * factor};
    }
    if (side <= 256) return {width, height};
    // The longer side becomes 256 and the other follows in proportion, but never below 1: 1024x2
    // would otherwise come out as 256x0.
    return {std::max<uint32_t>(uint32_t{width} * 256 / side, 1), std::max<uint32_t>(uint32_t{height} * 256 / side, 1)};
}

std::string SheetHtml(const TSheet& sheet) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       Escape(sheet.Title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
                       Escape(sheet.Title) + "</h1>\n<p class=\"summary\">" + Escape(sheet.Summary) +
                       "</p>\n";
    if (!sheet.Source.empty()) html += "<p class=\"source\">" + Escape(sheet.Source) + "</p>\n";
    html += "<table>\n<tr><th>#</th>";
    if (sheet.ShowGameFile) html += "<th>Game file</th>";
    html += "<th>TXD</th><th>Texture</th><th>Size</th><th>Raster kind</th>";
    for (const std::string& heading : sheet.PictureColumns) html += "<th>" + Escape(heading) + "</th>";
    if (sheet.ShowOutcome) html += "<th>What a run would do</th>";
    html += "</tr>\n";

    for (size_t i = 0; i < sheet.Rows.size(); ++i) {
        const TSheetRow& row = sheet.Rows[i];
        html += "<tr>" + Cell(std::to_string(i + 1), "num");
        if (sheet.ShowGameFile) html += GameFileCell(row);
        html += Cell(row.TxdName) + Cell(row.TextureName) + Cell(row.Size) + Cell(row.Kind);
        // Counts over the headings, not the row's pictures, so a row with fewer pictures is filled
        // up with empty cells and the later columns do not shift.
        for (size_t c = 0; c < sheet.PictureColumns.size(); ++c)
            html += c < row.Pictures.size() ? PictureCell(row.Pictures[c]) : "<td></td>";
        if (sheet.ShowOutcome) html += OutcomeCell(row);
        html += "</tr>\n";
    }
    return html + "</table>\n</body>\n</html>\n";
}

}  // namespace gta3
