/*
 * Turns names into file names that Windows also accepts, and keeps those handed out by one
 * TFolderNames distinct. Take cleans the name, adds the extension and numbers it until its
 * lower-case form is new. IsPortableFileName is the test for finished names.
 */
#include "SafeNames.h"

#include <array>
#include <cstring>

#include "TextCompare.h"

namespace gta3 {

namespace {

constexpr size_t kMaxNameBytes = 120;
// Leaves 20 bytes beyond a cleaned name for "~2" and the extension.
constexpr size_t kMaxFileNameBytes = 140;

bool PortableByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F && std::strchr("/\\:*?\"<>|", c) == nullptr;
}

bool IsDeviceName(const std::string& name) {
    static constexpr std::array<const char*, 4> kPlain = {"con", "prn", "aux", "nul"};
    // Only the part before the first dot counts: "CON.png" is a device name, "com10" is not.
    const std::string stem = LowerAscii(name.substr(0, name.find('.')));
    for (const char* device : kPlain)
        if (stem == device) return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

}  // namespace

bool IsPortableFileName(const std::string& name) {
    if (name.empty() || name.size() > kMaxFileNameBytes || name == "." || name == "..") return false;
    for (char c : name)
        if (!PortableByte(c)) return false;
    return name.back() != '.' && name.back() != ' ' && !IsDeviceName(name);
}

std::string PortableFileName(const std::string& name) {
    if (name.size() <= kMaxNameBytes && IsPortableFileName(name)) return name;
    std::string safe = name.substr(0, kMaxNameBytes);
    for (char& c : safe)
        if (!PortableByte(c)) c = '_';
    if (safe.empty()) safe.push_back('_');
    if (safe.back() == '.' || safe.back() == ' ') safe.back() = '_';
    if (IsDeviceName(safe)) {
        safe.insert(safe.begin(), '_');
        // The added "_" could make 121 bytes, so the last one goes.
        if (safe.size() > kMaxNameBytes) safe.pop_back();
    }
    return safe;
}

TFolderNames::TName TFolderNames::Take(const std::string& name, const std::string& extension) {
    const std::string safe = PortableFileName(name);
    TName result{safe + extension, safe != name};
    // "Road" then "road" gives "Road.png" and "road~2.png", since some file systems ignore case.
    for (int n = 2; taken_.contains(LowerAscii(result.FileName)); ++n) {
        result.FileName = safe + "~" + std::to_string(n) + extension;
        result.Renamed = true;
    }
    taken_.insert(LowerAscii(result.FileName));
    return result;
}

}  // namespace gta3
