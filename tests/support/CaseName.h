// Names for the cases of a parameterised test whose parameter is a text (a
// path, a name): "3_models_gta3_dir" for the fourth case, "models\gta3.dir".
// The number keeps names apart that differ only in marks; what follows lets
// the reader see the case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gta3::test {

inline std::string CaseName(size_t index, std::string_view text) {
    std::string name = std::to_string(index) + "_";
    if (text.empty()) return name + "Empty";
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) name += c;
        else if (name.back() != '_') name += '_';
    }
    if (name.back() == '_') name.pop_back();
    return name.find('_') == std::string::npos ? name + "_OnlyMarks" : name;
}

}  // namespace gta3::test
