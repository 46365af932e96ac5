/*
 * Builds message text by rendering each argument as a string and splicing it over its numbered
 * placeholder, one pass per argument.
 */
#include "MessageTemplate.h"

namespace gta3 {

std::string TTemplateArg::Text() const {
    if (const auto* number = std::get_if<int64_t>(&value_)) return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    return {};
}

std::string FillTemplate(std::string_view templ, std::initializer_list<TTemplateArg> args) {
    std::string result(templ);
    int number = 0;
    for (const TTemplateArg& arg : args) {
        std::string placeholder(1, '%');
        placeholder += std::to_string(++number);
        const std::string text = arg.Text();
        std::string filled;
        size_t from = 0;
        // Given "%1/%2" with "a%2" and "b", pass one yields "a%2/%2" and pass two "ab/b".
        for (size_t at; (at = result.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
            filled.append(result, from, at - from);
            filled += text;
        }
        // Without a match, from is still 0 and the text is copied whole.
        filled.append(result, from, std::string::npos);
        result = std::move(filled);
    }
    return result;
}

}  // namespace gta3
