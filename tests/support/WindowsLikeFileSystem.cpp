/*
 * Imitates Windows' path lookup on top of the host's disk. Resolve turns a path into the host path
 * of what it names: Split cuts it up, TrimmedComponent drops trailing dots and spaces, and
 * FindEntry looks for each part in its folder by exact, case-folded and then short name. The file
 * system methods resolve their paths first and hand the result to DiskFileSystem or to gta3's free
 * functions. held_ keeps resolved paths, so a file that was held under one spelling is refused
 * under another.
 */
#include "WindowsLikeFileSystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Exception.h"
#include "Paths.h"
#include "Stream.h"

namespace gta3::test {

namespace {

namespace fs = std::filesystem;

// Windows' text for ERROR_SHARING_VIOLATION, as SystemErrorText gives it.
constexpr const char* kSharingViolation =
    "The process cannot access the file because it is being used by another process";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// `text` with letter case folded: ASCII, and the Latin-1 capitals in UTF-8
// (C3 80-9E but for the multiplication sign C3 97) to their small letters.
std::string Folded(const std::string& text) {
    // The length never changes: É is C3 89 and becomes C3 A9, with 0x20 added to the second byte.
    std::string folded = text;
    for (size_t i = 0; i < folded.size(); ++i) {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (c >= 'A' && c <= 'Z') {
            folded[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < folded.size()) {
            const auto next = static_cast<unsigned char>(folded[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) folded[i + 1] = static_cast<char>(next + 0x20);
            // The byte after C3 belongs to the same letter, so it is passed over whether it was
            // folded or not.
            ++i;
        }
    }
    return folded;
}

bool EntryExists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // entry. A failed look leaves a status that counts as absent.
    return fs::exists(fs::symlink_status(path, error));
}

std::string Join(const std::string& folder, const std::string& name) {
    // An empty folder stands for the start of a relative path, so no separator may be added: it
    // would make the path absolute.
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::string> Entries(const std::string& folder) { return ListFolder(folder.empty() ? "." : folder); }

// The entry of `folder` that `name` names: itself, the first (in byte order)
// equal to it ignoring case, or the one whose short name it is.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name) {
    // The exact spelling goes first, because a case-sensitive disk can hold both hud.txd and
    // HUD.TXD.
    if (EntryExists(Join(folder, name))) return name;
    const std::vector<std::string> entries = Entries(folder);
    const std::string wanted = Folded(name);
    for (const std::string& entry : entries)
        if (Folded(entry) == wanted) return entry;
    // Tried after the long names, so a real entry wins over a generated name. The numbering
    // depends on the whole folder, hence the full list. Entries that are 8.3 names already have an
    // empty string here and are skipped.
    const std::vector<std::string> shorts = ShortNames(entries);
    for (size_t i = 0; i < entries.size(); ++i)
        if (!shorts[i].empty() && Folded(shorts[i]) == wanted) return entries[i];
    return std::nullopt;
}

// `path` split at either separator, "." dropped and ".." taken back where it
// can be (as Win32 does before any look at the disk).
struct TSplit {
    bool Absolute = false;
    bool EndsInSeparator = false;
    std::vector<std::string> Parts;
};

TSplit Split(const std::string& path, bool resolveDots) {
    TSplit split;
    split.Absolute = !path.empty() && IsSeparator(path[0]);
    split.EndsInSeparator = !path.empty() && IsSeparator(path.back());
    size_t start = 0;
    // `<=` lets an empty path or one ending in a separator run a last round; its empty part is
    // dropped below, as are those between doubled separators.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || (resolveDots && part == ".")) continue;
        // "a/../b" becomes "b", while a ".." with nothing before it to take back is kept, so
        // "../../b" stays whole.
        if (resolveDots && part == ".." && !split.Parts.empty() && split.Parts.back() != "..") {
            split.Parts.pop_back();
            continue;
        }
        split.Parts.push_back(std::move(part));
    }
    return split;
}

bool ValidShortChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool IsEightDotThree(const std::string& name) {
    const size_t dot = name.find('.');
    // Two different positions mean more than one dot. Without a dot both are npos, and the whole
    // name is the base.
    if (dot != name.rfind('.')) return false;
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty())) return false;
    return std::all_of(base.begin(), base.end(), ValidShortChar) && std::all_of(ext.begin(), ext.end(), ValidShortChar);
}

// Upper case, spaces and dots dropped, a character no short name may hold
// as "_" (one for each UTF-8 sequence).
std::string ShortPart(const std::string& text) {
    std::string part;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence; with them dropped, the lead byte
        // alone yields the "_".
        if (c == ' ' || c == '.' || (byte & 0xC0) == 0x80) continue;
        part += ValidShortChar(c) ? AsciiUpper(c) : '_';
    }
    return part;
}

std::string WindowsShown(const std::string& path) {
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

[[noreturn]] void ThrowDevice(const std::string& path) {
    throw EFOpenError("Cannot open file \"" + WindowsShown(path) + "\". It is not a regular file",
                      TOpenFailure::NotRegularFile);
}

}  // namespace

bool IsDosDeviceName(const std::string& component) {
    // Cut at the first dot, so "nul.tar.gz" and "con .txt" are devices too.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = AsciiUpper(c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    // The length check keeps COM10 out, and the digit range COM0.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9';
}

std::string TrimmedComponent(const std::string& component, bool last) {
    if (component == "." || component == "..") return component;
    std::string trimmed = component;
    // The last component "hud.txd. ." becomes "hud.txd", but "mods.." in the middle of a path only
    // becomes "mods.". A last component of three dots ends up empty.
    if (last) {
        while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
    } else if (!trimmed.empty() && trimmed.back() == '.') {
        trimmed.pop_back();
    }
    return trimmed;
}

std::vector<std::string> ShortNames(const std::vector<std::string>& names) {
    // All 8.3 names are reserved before any short name is made, since they may come later in the
    // list. With "models textures" and "MODELS~1" in one folder, the first gets "MODELS~2".
    std::set<std::string> taken;
    for (const std::string& name : names)
        if (IsEightDotThree(name)) taken.insert(Folded(name));
    std::vector<std::string> shorts;
    for (const std::string& name : names) {
        if (IsEightDotThree(name)) {
            shorts.emplace_back();
            continue;
        }
        const size_t dot = name.rfind('.');
        // A dot at the very start opens no extension: ".htaccess" gives "HTACCE~1".
        const bool hasExtension = dot != std::string::npos && dot > 0;
        const std::string base = ShortPart(hasExtension ? name.substr(0, dot) : name).substr(0, 6);
        const std::string ext = hasExtension ? ShortPart(name.substr(dot + 1)).substr(0, 3) : "";
        for (int n = 1;; ++n) {
            const std::string candidate = base + "~" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
            // The insertion both tests and reserves the candidate, so two long names never share a
            // short one.
            if (taken.insert(Folded(candidate)).second) {
                shorts.push_back(candidate);
                break;
            }
        }
    }
    return shorts;
}

// The path is resolved now, not when the file is used. The file need not exist: the path is then
// held with its missing part as written.
void WindowsLikeFileSystem::Hold(const std::string& path) { held_.insert(Resolve(path).Path); }

// Resolves again, so any spelling that names the same file releases it; a path that is not held is
// ignored.
void WindowsLikeFileSystem::Release(const std::string& path) { held_.erase(Resolve(path).Path); }

// Walks the parts from the left, with `folder` as the host path so far, and swaps each part for
// the entry found. If the disk has models/hud.txd, "MODELS\Hud.txd." gives "models/hud.txd" with
// Found set, and "MODELS\new\a.txd" gives "models/new/a.txd" without it.
WindowsLikeFileSystem::TResolved WindowsLikeFileSystem::Resolve(const std::string& path) const {
    const TSplit split = Split(path, true);
    TResolved resolved;
    std::string folder = split.Absolute ? "/" : "";
    bool looking = true;
    for (size_t i = 0; i < split.Parts.size(); ++i) {
        // After a closing separator no part counts as last, so "NUL/" is looked up as a folder,
        // not taken as a device.
        const bool last = i + 1 == split.Parts.size() && !split.EndsInSeparator;
        std::string part = TrimmedComponent(split.Parts[i], last);
        // Decided before any look at the disk, so a host file called "nul" cannot be reached.
        // Found stays false for a device.
        if (last && IsDosDeviceName(part)) {
            resolved.Path = Join(folder, part);
            resolved.Device = true;
            return resolved;
        }
        // Split leaves ".." only at the front, where it is passed to the host unchanged and the
        // lookup goes on from there.
        if (looking && part != "..") {
            if (const std::optional<std::string> entry = FindEntry(folder, part)) {
                part = *entry;
            } else {
                // Nothing can be found beneath a missing part, so the later ones are only trimmed
                // and joined.
                looking = false;
            }
        }
        folder = Join(folder, part);
    }
    resolved.Path = folder;
    // The second test serves paths without a lookup, such as "/" or "..", and makes an empty path
    // count as not found.
    resolved.Found = looking && EntryExists(folder);
    return resolved;
}

// `shown` is the caller's spelling, for the message; the match is made on the resolved path alone.
// Holding a file therefore does not refuse its folder. `open` selects the exception type.
void WindowsLikeFileSystem::RefuseHeld(const std::string& shown, const TResolved& resolved, bool open) const {
    if (!held_.contains(resolved.Path)) return;
    if (open)
        throw EFOpenError("Cannot open file \"" + WindowsShown(shown) + "\". " + kSharingViolation, TOpenFailure::InUse);
    throw EWriteError("Renaming or removing \"" + WindowsShown(shown) + "\" failed: " + kSharingViolation);
}

// Found is not asked for: a missing file goes on to the disk, which creates or refuses it
// according to `mode`.
std::unique_ptr<TStream> WindowsLikeFileSystem::Open(const std::string& path, TFileMode mode) {
    const TResolved resolved = Resolve(path);
    if (resolved.Device) ThrowDevice(path);
    RefuseHeld(path, resolved, true);
    return DiskFileSystem().Open(resolved.Path, mode);
}

std::unique_ptr<TStream> WindowsLikeFileSystem::OpenBeneath(const std::string& root, const std::string& name,
                                                            TFileMode mode) {
    const std::string path = JoinPath(root, name);
    const TResolved resolved = Resolve(path);
    if (resolved.Device) ThrowDevice(path);
    RefuseHeld(path, resolved, true);
    // The disk confines the name found beneath the root found.
    const std::string rootFound = Resolve(root).Path;
    // The closing "/" keeps the root "mods" from matching "modsold/a.txd". With root "Mods" and
    // name "HUD.TXD", found as "mods/hud.txd", the disk is given "mods" and "hud.txd".
    const std::string prefix = rootFound.empty() || rootFound.back() == '/' ? rootFound : rootFound + "/";
    if (!prefix.empty() && resolved.Path.rfind(prefix, 0) == 0)
        return DiskFileSystem().OpenBeneath(rootFound, resolved.Path.substr(prefix.size()), mode);
    // Reached when the name resolves to somewhere outside the root, or the root resolves to an
    // empty path. The name goes on as written, for the disk to judge.
    return DiskFileSystem().OpenBeneath(rootFound, name, mode);
}

std::optional<TFileStream::TIdentity> WindowsLikeFileSystem::Identity(const std::string& path) {
    const TResolved resolved = Resolve(path);
    // Spellings that resolve to one path give the same identity; devices and missing files have
    // none.
    if (resolved.Device || !resolved.Found) return std::nullopt;
    return FileIdentity(resolved.Path);
}

void WindowsLikeFileSystem::MakeFolder(const std::string& path) { DiskFileSystem().MakeFolder(Resolve(path).Path); }

void WindowsLikeFileSystem::RenameDurably(const std::string& from, const std::string& to) {
    const TResolved source = Resolve(from);
    RefuseHeld(from, source, false);
    // The target is checked as well, since a rename may replace it. Both checks come before the
    // disk is touched.
    RefuseHeld(to, Resolve(to), false);
    DiskFileSystem().RenameDurably(source.Path, Resolve(to).Path);
}

void WindowsLikeFileSystem::RenameNewDurably(const std::string& from, const std::string& to) {
    const TResolved source = Resolve(from);
    RefuseHeld(from, source, false);
    // Resolving the target matters here: if hud.txd exists, "HUD.TXD" becomes that path, and the
    // disk sees a name that is taken.
    DiskFileSystem().RenameNewDurably(source.Path, Resolve(to).Path);
}

void WindowsLikeFileSystem::DeleteDurably(const std::string& path) {
    const TResolved resolved = Resolve(path);
    RefuseHeld(path, resolved, false);
    DiskFileSystem().DeleteDurably(resolved.Path);
}

std::vector<std::string> WindowsLikeFileSystem::List(const std::string& path) {
    return DiskFileSystem().List(Resolve(path).Path);
}

// As FindFirstFileA, component by component: the name found on disk (the
// long one for a short name), the rest as written once one is not there.
std::string WindowsLikeFileSystem::NameOnDisk(const std::string& base, const std::string& name) {
    // Dots are kept as parts, because the result has to match `name` component by component.
    const TSplit split = Split(name, false);
    std::string folder = Resolve(base).Path;
    std::string result;
    bool looking = true;
    for (size_t i = 0; i < split.Parts.size(); ++i) {
        std::string part = split.Parts[i];
        const bool last = i + 1 == split.Parts.size();
        if (part != ".." && looking) {
            const std::string trimmed = TrimmedComponent(part, last);
            // A device is no entry of the folder, so its name stays as written.
            const std::optional<std::string> entry =
                last && IsDosDeviceName(trimmed) ? std::nullopt : FindEntry(folder, trimmed);
            if (entry) {
                part = *entry;
            } else {
                looking = false;
            }
        }
        folder = Join(folder, part);
        // The result leaves out `base` and is joined with backslashes: "MODELS/hud.TXD" may come
        // back as "models\hud.txd". Parts not found keep even their trailing dots.
        result += (result.empty() ? "" : "\\") + part;
    }
    return result;
}

bool WindowsLikeFileSystem::NonFolderExists(const std::string& path) {
    const TResolved resolved = Resolve(path);
    // A device counts as there without a look at the disk.
    return resolved.Device || (resolved.Found && gta3::NonFolderExists(resolved.Path));
}

bool WindowsLikeFileSystem::FolderExists(const std::string& path) {
    const TResolved resolved = Resolve(path);
    // Needs no test for devices, as Resolve never sets Found for one.
    return resolved.Found && gta3::FolderExists(resolved.Path);
}

bool WindowsLikeFileSystem::IsRealFolder(const std::string& path) {
    const TResolved resolved = Resolve(path);
    return resolved.Found && gta3::IsRealFolder(resolved.Path);
}

// Windows' own test spells the name exactly; here any spelling the system
// takes is the file itself.
bool WindowsLikeFileSystem::IsRegularFileItself(const std::string& path) {
    const TResolved resolved = Resolve(path);
    return resolved.Found && !resolved.Device && gta3::IsRegularFileItself(resolved.Path);
}

bool WindowsLikeFileSystem::FileExists(const std::string& path) {
    const TResolved resolved = Resolve(path);
    return resolved.Found && !resolved.Device && gta3::FileExists(resolved.Path);
}

bool WindowsLikeFileSystem::WritePermitted(const std::string& path) {
    const TResolved resolved = Resolve(path);
    // held_ plays no part in the answer; a held file is refused only once it is opened, renamed or
    // deleted.
    return resolved.Found && !resolved.Device && gta3::WritePermitted(resolved.Path);
}

}  // namespace gta3::test
