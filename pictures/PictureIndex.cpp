/*
 * Turns texture entries into lines of tab-separated text and reads such text back into entries.
 * The writer puts out the two head lines when it is constructed, then one line for each Add.
 * ReadPictureIndex takes the whole stream into memory, checks the first line and hands the later
 * non-empty lines to ParseEntry. Names are escaped before the fields are joined and unescaped
 * after they are split, so a TAB or line end inside a name cannot break a line. Refusals in a
 * line's fields carry its number, counted from 1.
 */
#include "PictureIndex.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "SafeNames.h"

namespace gta3 {

namespace {

constexpr const char* kFirstLine = "gta3patch pictures 1";
constexpr const char* kColumns =
    "game file\tTXD\ttexture\tkind\twidth\theight\tlevels\tpixels sha256\tpicture\tstate";
// 64 << 20 is 67,108,864, which still fits an int before it widens.
constexpr int64_t kMaxIndexBytes = 64 << 20;
constexpr size_t kFields = 10;
constexpr const char* kTravels = "travels";
constexpr const char* kCannotTravel = "cannot travel: ";
constexpr const char* kNoPicture = "no picture: ";
constexpr const char* kSafeName = "; safe name";

// "%" is escaped too, so that Unescape can tell an escape from a plain character: "50%" becomes
// "50%25". The unsigned copy keeps a byte such as 0xE9 from being widened as a negative number;
// the buffer holds "%", two digits and the final zero.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

[[noreturn]] void Refuse(size_t line, const std::string& why) {
    throw EPictureIndexError("Line " + std::to_string(line) + " of the index file: " + why);
}

// Reverses Escape: "%09" gives 0 * 16 + 9, a TAB, and the index skips both digits. A "%" with
// fewer than two characters after it leaves a digit at -1 and is refused.
std::string Unescape(const std::string& text, size_t line) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) Refuse(line, "a \"%\" without two hex digits");
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// from_chars takes no sign or leading space for an unsigned type, and the end check refuses
// trailing text such as "16px". 70000 fits the uint32_t and falls to the range test; 5000000000
// does not fit and comes back as an error.
uint32_t Number(const std::string& text, size_t line, const char* what) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535)
        Refuse(line, std::string("the ") + what + " \"" + Escape(text) + "\" is not a number from 0 to 65535");
    return value;
}

// Empty fields are kept, so the count is always one more than the number of TABs: "a", TAB, TAB,
// "b" gives three fields, the middle one empty. ParseEntry relies on this to notice a missing or
// extra field.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// Each name of a picture's path is one export could have written.
void CheckPicturePath(const std::string& path, size_t line) {
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty name is refused as well, which rules out a leading, doubled or trailing "/".
        // ".." and names holding "\" or ":" fail the same test, so no parent folder or drive gets
        // in.
        if (!IsPortableFileName(name)) Refuse(line, "the picture path \"" + Escape(path) + "\" is not one export writes");
        if (slash == std::string::npos) return;
        start = slash + 1;
    }
}

TPictureEntry ParseEntry(const std::string& text, size_t line) {
    const std::vector<std::string> f = Split(text);
    if (f.size() != kFields)
        Refuse(line, std::to_string(f.size()) + " fields where there are " + std::to_string(kFields));
    TPictureEntry e;
    e.GameFile = Unescape(f[0], line);
    e.Txd = Unescape(f[1], line);
    e.Texture = Unescape(f[2], line);
    e.Kind = Unescape(f[3], line);
    e.Width = Number(f[4], line, "width");
    e.Height = Number(f[5], line, "height");
    e.Levels = Number(f[6], line, "levels");
    // "-" is compared with the raw field and stands for an empty string. The hash is not unescaped
    // because Add writes it unescaped.
    if (f[7] != "-") e.PixelsHash = f[7];
    if (f[8] != "-") {
        e.Picture = Unescape(f[8], line);
        CheckPicturePath(e.Picture, line);
    }
    std::string state = f[9];
    // The suffix comes off before unescaping because Add appends it after escaping the reason. "no
    // picture: bad size; safe name" sets SafeName and leaves "bad size" in Why.
    if (state.ends_with(kSafeName)) {
        e.SafeName = true;
        state.resize(state.size() - std::string(kSafeName).size());
    }
    state = Unescape(state, line);
    if (state == kTravels) {
        e.Travels = true;
    } else if (state.starts_with(kCannotTravel)) {
        e.Why = state.substr(std::string(kCannotTravel).size());
    } else if (state.starts_with(kNoPicture)) {
        e.Why = state.substr(std::string(kNoPicture).size());
    } else {
        Refuse(line, "the state \"" + Escape(state) + "\" is none of travels, cannot travel, no picture");
    }
    // TPictureModMaker compares each picture it finds with this hash, so the two must be present
    // or absent together.
    if (e.Picture.empty() != e.PixelsHash.empty()) Refuse(line, "a picture without its hash, or a hash without picture");
    return e;
}

}  // namespace

std::string TPictureEntry::Describe() const { return GameFile + ": " + Txd + "/" + Texture; }

// Only a reference to the stream is kept, so the stream must outlive the writer.
TPictureIndexWriter::TPictureIndexWriter(TStream& out) : out_(out) {
    const std::string head = std::string(kFirstLine) + "\n" + kColumns + "\n";
    out_.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
}

void TPictureIndexWriter::Add(const TPictureEntry& e) {
    // Why is written only when the texture does not travel; an empty Picture then chooses between
    // the two prefixes that ParseEntry looks for.
    std::string state = e.Travels ? std::string(kTravels)
                                  : (e.Picture.empty() ? kNoPicture : kCannotTravel) + Escape(e.Why);
    if (e.SafeName) state += kSafeName;
    const std::string line = Escape(e.GameFile) + "\t" + Escape(e.Txd) + "\t" + Escape(e.Texture) + "\t" +
                             Escape(e.Kind) + "\t" + std::to_string(e.Width) + "\t" + std::to_string(e.Height) +
                             "\t" + std::to_string(e.Levels) + "\t" + (e.PixelsHash.empty() ? "-" : e.PixelsHash) +
                             "\t" + (e.Picture.empty() ? "-" : Escape(e.Picture)) + "\t" + state + "\n";
    out_.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

std::vector<TPictureEntry> ReadPictureIndex(TStream& in) {
    const int64_t size = in.Size();
    if (size > kMaxIndexBytes)
        throw EPictureIndexError("The index file has " + std::to_string(size) + " bytes, more than the " +
                                 std::to_string(kMaxIndexBytes) + " any export writes");
    std::string text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    // The text is cut to the length ReadAt returns, so a short read leaves no zero bytes at the
    // end to be parsed as a line.
    text.resize(static_cast<size_t>(std::max<int64_t>(in.ReadAt(0, text.data(), size), 0)));
    std::vector<TPictureEntry> entries;
    size_t start = 0;
    for (size_t line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string current = text.substr(start, end - start);
        if (!current.empty() && current.back() == '\r') current.pop_back();  // an editor's CR LF
        // Without a final line end, `end` is the text's size, so `start` passes it and the loop
        // stops.
        start = end + 1;
        if (line == 1 && current != kFirstLine)
            throw EPictureIndexError("This is no index file of gta3patch export: its first line is not \"" +
                                     std::string(kFirstLine) + "\"");
        if (line <= 2 || current.empty()) continue;
        entries.push_back(ParseEntry(current, line));
    }
    // An empty file never enters the loop and so escapes the first-line test there; this catches
    // it. A file with only its head lines is valid and gives no entries.
    if (entries.empty() && text.rfind(kFirstLine, 0) != 0)
        throw EPictureIndexError("This is no index file of gta3patch export: it is empty");
    return entries;
}

}  // namespace gta3
