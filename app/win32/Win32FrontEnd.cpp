/*
 * Carries out the form's service interfaces with thin wrappers over ANSI Win32 calls. The settings
 * methods all go through ReadValue and WriteValue, which share one convention: an empty string
 * stands for a value that is absent. A failed registry write is dropped silently, while a failed
 * read, folder choice or launch shows in the return value.
 */
#include "Win32FrontEnd.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

namespace gta3 {

void TMessageBoxError::ShowError(const std::string& message) {
    ::MessageBoxA(owner_, message.c_str(), "gta3patch-gui", MB_OK | MB_ICONERROR);
}

bool TMessageBoxUndoBoxes::Confirm(const std::string& question) {
    return ::MessageBoxA(owner_, question.c_str(), "gta3patch-gui", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TMessageBoxUndoBoxes::ShowResult(const std::string& text) {
    ::MessageBoxA(owner_, text.c_str(), "gta3patch-gui", MB_OK | MB_ICONINFORMATION);
}

void TMessageLoopExit::ExitProgram(int code) {
    std::fflush(nullptr);
    ::PostQuitMessage(code);
}

namespace {

// A missing value, one that is not REG_SZ and one too long for the buffer all read as empty, so
// callers cannot tell them apart.
std::string ReadValue(const char* name) {
    char buffer[MAX_PATH * 4] = {};
    DWORD size = sizeof buffer - 1;
    if (::RegGetValueA(HKEY_CURRENT_USER, TRegistrySettings::kKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return {};
    return buffer;
}

void WriteValue(const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, TRegistrySettings::kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    // Deleting instead of storing "" keeps cleared entries out of the registry; ReadValue gives
    // empty either way.
    if (value.empty())
        ::RegDeleteValueA(key, name);
    else
        ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(key);
}

constexpr int kRecentMods = 5;

std::string RecentName(int k) { return "RecentMod" + std::to_string(k); }

}  // namespace

std::optional<std::string> TBrowseFolderChooser::ChooseGameFolder() {
    char name[MAX_PATH] = {};
    BROWSEINFOA browse{};
    browse.hwndOwner = owner_;
    browse.pszDisplayName = name;
    browse.lpszTitle = "Choose the game folder (the one holding gta3.exe and the folder models)";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderA(&browse);
    if (chosen == nullptr) return std::nullopt;
    char path[MAX_PATH] = {};
    // The path must be taken before the item list is freed; the list belongs to the caller once
    // the dialog returns it.
    const bool named = ::SHGetPathFromIDListA(chosen, path) != FALSE;
    ::CoTaskMemFree(chosen);
    if (!named) return std::nullopt;
    return std::string(path);
}

std::string TRegistrySettings::GameFolder() const { return ReadValue("GameFolder"); }

void TRegistrySettings::SetGameFolder(const std::string& folder) { WriteValue("GameFolder", folder); }

std::vector<std::string> TRegistrySettings::RecentMods() const {
    std::vector<std::string> mods;
    // Empty slots are skipped, so the result is newest first without gaps.
    for (int k = 1; k <= kRecentMods; ++k)
        if (std::string mod = ReadValue(RecentName(k).c_str()); !mod.empty()) mods.push_back(std::move(mod));
    return mods;
}

void TRegistrySettings::SetRecentMods(const std::vector<std::string>& mods) {
    // Every slot is rewritten: with two mods, slots 1 and 2 are set and 3 to 5 deleted. Mods past
    // the fifth are not kept.
    for (int k = 1; k <= kRecentMods; ++k)
        WriteValue(RecentName(k).c_str(), static_cast<size_t>(k) <= mods.size() ? mods[static_cast<size_t>(k - 1)]
                                                                                : std::string());
}

bool TShellDesktop::OpenPath(const std::string& path) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteA's result is a status number, not a real handle; values up to 32 are errors.
    return result > 32;
}

}  // namespace gta3
