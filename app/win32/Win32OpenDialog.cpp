#include "Win32OpenDialog.h"

#include <commdlg.h>

#include <vector>

namespace gta3 {

std::optional<std::string> TOpenDialog::ChooseModFile() {
    // Room for the longest path the ANSI functions take, and then some.
    std::vector<char> name(32768, '\0');
    fileName_.copy(name.data(), name.size() - 1);

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = kFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrDefExt = kDefaultExt;
    // No OFN_FILEMUSTEXIST: a typed name is taken as it stands. No
    // OFN_NOCHANGEDIR: the chosen folder becomes the current one.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!::GetOpenFileNameA(&dialog)) return std::nullopt;

    fileName_ = name.data();
    // The dialog makes the folder current itself; saying so again keeps the
    // run's relative names right whatever the dialog's options.
    if (dialog.nFileOffset > 0) {
        const std::string folder = fileName_.substr(0, dialog.nFileOffset);
        ::SetCurrentDirectoryA(folder.c_str());
    }
    return fileName_;
}

}  // namespace gta3
