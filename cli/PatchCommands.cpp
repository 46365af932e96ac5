// gta3patch apply / index.
#include <iostream>

#include "Commands.h"

namespace gta3::cli {

int RunApply(const std::string&, const std::optional<std::string>&) {
    std::cerr << "apply: not built yet\n";
    return 1;
}

int RunIndex(const std::string&) {
    std::cerr << "index: not built yet\n";
    return 1;
}

}  // namespace gta3::cli
