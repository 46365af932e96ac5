// OD on Windows: the system's open dialog (GetOpenFileNameA) with one filter,
// shown as "GTA3 Mod Files" for *.GTA3_Mod, and the default extension
// GTA3_Mod. A typed name that names no file is accepted (the run then fails to
// open it), the chosen file's folder is made current, and the last chosen
// name is offered again.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "FormServices.h"

namespace gta3 {

class TOpenDialog final : public TFileChooser {
public:
    // "Shown text\0pattern\0\0" as the system takes a filter.
    static constexpr char kFilter[] = "GTA3 Mod Files\0*.GTA3_Mod\0";
    static constexpr const char* kDefaultExt = "GTA3_Mod";

    explicit TOpenDialog(HWND owner) : owner_(owner) {}
    void SetOwner(HWND owner) { owner_ = owner; }

    // Shows the dialog modally; the chosen file's full path in the ANSI code
    // page, or nothing when cancelled.
    std::optional<std::string> ChooseModFile() override;

private:
    HWND owner_;
    std::string fileName_;  // the last chosen file, empty before the first
};

}  // namespace gta3
