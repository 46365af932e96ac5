// gta3patch show on Windows: the sheet's PNG files are written by libpng,
// which the Windows build does without, so the subcommand only says so.
#include <iostream>

#include "Commands.h"

namespace gta3::cli {

int RunShow(const std::string&, const std::optional<std::string>&, const std::string&) {
    std::cerr << "gta3patch show: not available on Windows (texture sheets need libpng, which this build leaves "
                 "out); use the Linux build of gta3patch\n";
    return 1;
}

}  // namespace gta3::cli
