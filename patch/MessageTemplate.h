// Message templates with numbered placeholders "%1", "%2", ...
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace gta3 {

// One argument of a template: an integer (shown in decimal), a text, or
// nothing (shown as empty text).
class TTemplateArg {
public:
    TTemplateArg() = default;
    TTemplateArg(int32_t value) : value_(static_cast<int64_t>(value)) {}
    TTemplateArg(int64_t value) : value_(value) {}
    TTemplateArg(std::string_view text) : value_(std::string(text)) {}
    TTemplateArg(const std::string& text) : value_(text) {}
    TTemplateArg(const char* text) : value_(std::string(text)) {}

    std::string Text() const;

private:
    std::variant<std::monostate, int64_t, std::string> value_;
};

// Fills the placeholders: for argument i (from 1), every "%i" of the text is
// replaced, left to right and without overlap, by the argument's text. Each
// pass works on the result of the passes before it, but text inserted in a
// pass is not searched again in that pass. Placeholders without an argument
// stay as they are.
std::string FillTemplate(std::string_view templ, std::initializer_list<TTemplateArg> args);

}  // namespace gta3
