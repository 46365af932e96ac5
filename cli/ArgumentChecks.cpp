/*
 * Turns option text into signed 32-bit numbers with one strict parser, ParseKey, which both CLI11
 * validators call, so that what passes the check also parses when the command runs.
 */
#include "ArgumentChecks.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>

namespace gta3::cli {

std::optional<int32_t> ParseKey(const std::string& text) {
    const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // The size test refuses "", "+" and "-", which all_of would pass, having no characters to
    // test.
    if (text.size() == sign ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(sign), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int32_t value = 0;
    // from_chars takes a minus but no plus, so "+7" is read from the 7 and "-7" from its sign.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // 2147483648 is all digits but out of range, and is refused here.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

CLI::Validator DecimalKey() {
    return CLI::Validator(
        [](std::string& text) {
            return ParseKey(text) ? std::string()
                                  : "'" + text + "' is not a decimal integer from -2147483648 to 2147483647";
        },
        "");
}

CLI::Validator RunNumber() {
    return CLI::Validator(
        [](std::string& text) {
            const std::optional<int32_t> number = ParseKey(text);
            // The sign is looked for in the text, as "+5" would parse to a valid 5.
            return number && *number >= 1 && *number <= 999999 && text[0] != '+' && text[0] != '-'
                       ? std::string()
                       : "'" + text + "' is not a run number (1 to 999999)";
        },
        "");
}

}  // namespace gta3::cli
