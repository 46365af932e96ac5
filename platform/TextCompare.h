// Text comparisons of single-byte text.
#pragma once

#include <string>
#include <string_view>

namespace gta3 {

// Lowers the letters A to Z only; every other byte stays.
char LowerAsciiChar(char c);
std::string LowerAscii(std::string_view text);

// Compares ignoring case under the user's locale, taken as Latin-1: A-Z and
// the capitals 0xC0-0xDE (but 0xD7, the multiplication sign) fold to their
// small letters, then the folded bytes compare as unsigned. <0, 0 or >0.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);
bool SameTextIgnoreCase(std::string_view a, std::string_view b);
// `text` with the capitals above folded: equal ignoring case exactly when the
// folded texts are equal byte for byte (a key for hashing).
std::string FoldTextCase(std::string_view text);

}  // namespace gta3
