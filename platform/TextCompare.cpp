/*
 * Folds case one byte at a time, without the C locale or multi-byte text. The ASCII helpers touch
 * A to Z alone, while comparing and key making go through one 256-entry table built at compile
 * time; sharing it keeps equal keys and equal comparisons in step.
 */
#include "TextCompare.h"

#include <array>
#include <cstdint>

namespace gta3 {

namespace {

constexpr std::array<uint8_t, 256> MakeLatin1Fold() {
    std::array<uint8_t, 256> fold{};
    for (int c = 0; c < 256; ++c) {
        // 0x20 separates capital from small in both ranges: 0x41 becomes 0x61, 0xC0 becomes 0xE0.
        const bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        fold[c] = static_cast<uint8_t>(capital ? c + 0x20 : c);
    }
    return fold;
}

constexpr std::array<uint8_t, 256> kLatin1Fold = MakeLatin1Fold();

}  // namespace

char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = LowerAsciiChar(c);
    return result;
}

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Without the cast a signed char holding 0xE0 would index at -32.
        const int x = kLatin1Fold[static_cast<uint8_t>(a[i])];
        const int y = kLatin1Fold[static_cast<uint8_t>(b[i])];
        if (x != y) return x - y;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string FoldTextCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(kLatin1Fold[static_cast<uint8_t>(c)]);
    return folded;
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareTextIgnoreCase(a, b) == 0;
}

}  // namespace gta3
