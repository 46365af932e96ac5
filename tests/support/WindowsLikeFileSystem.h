// The disk taken the way Windows takes names and shares files, so that the
// rules of the Windows build are tried on any system:
//
// - letter case is ignored (ASCII, and the Latin-1 letters written in UTF-8:
//   "É" and "é" are one letter);
// - the last component of a path loses its trailing dots and spaces, any
//   other a single trailing dot ("hud.txd. ." opens hud.txd);
// - a last component that is a device name (CON, PRN, AUX, NUL, COM1-COM9,
//   LPT1-LPT9, with or without an extension, in any folder) is that device:
//   it counts as there and opens as no regular file (FILE_TYPE_CHAR);
// - each long name that is no 8.3 name has a short one ("models textures" is
//   also "MODELS~1"), which names it as well;
// - a file another program holds open unshared (Hold) refuses every open,
//   rename and removal as a sharing violation: TOpenFailure::InUse.
//
// Names that match nothing are kept as written, so that the disk underneath
// refuses them as it does.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FileSystem.h"

namespace gta3::test {

// True when `component` names a DOS device: its part before the first dot,
// trailing spaces dropped, is CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 in
// any letter case.
bool IsDosDeviceName(const std::string& component);

// `component` as Win32 takes it: a last one loses its trailing dots and
// spaces, any other one trailing dot. "." and ".." stay.
std::string TrimmedComponent(const std::string& component, bool last);

// The short names Windows gives the entries `names` of one folder, in their
// order: empty for a name that is an 8.3 name already; else the first six
// characters of the cleaned name, "~N" and the first three of its extension,
// upper case ("models textures" -> "MODELS~1", "Wide Textures.txd" ->
// "WIDETE~1.TXD"), N counting up past the short names given before.
std::vector<std::string> ShortNames(const std::vector<std::string>& names);

class WindowsLikeFileSystem final : public TFileSystem {
public:
    // Another program holds the file `path` open without sharing, until Release.
    void Hold(const std::string& path);
    void Release(const std::string& path);

    // What `path` names under the rules above: the host path of the file, or
    // of what was found of it with the rest as written; `Device` for a device.
    struct TResolved {
        std::string Path;
        bool Found = false;
        bool Device = false;
    };
    TResolved Resolve(const std::string& path) const;

    std::unique_ptr<TStream> Open(const std::string& path, TFileMode mode) override;
    std::unique_ptr<TStream> OpenBeneath(const std::string& root, const std::string& name, TFileMode mode) override;
    std::optional<TFileStream::TIdentity> Identity(const std::string& path) override;
    void MakeFolder(const std::string& path) override;
    void RenameDurably(const std::string& from, const std::string& to) override;
    void RenameNewDurably(const std::string& from, const std::string& to) override;
    void DeleteDurably(const std::string& path) override;
    std::vector<std::string> List(const std::string& path) override;
    std::string NameOnDisk(const std::string& base, const std::string& name) override;
    bool NonFolderExists(const std::string& path) override;
    bool FolderExists(const std::string& path) override;
    bool IsRealFolder(const std::string& path) override;
    bool IsRegularFileItself(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool WritePermitted(const std::string& path) override;

private:
    // Raises as Windows does when `resolved` is held by another program.
    void RefuseHeld(const std::string& shown, const TResolved& resolved, bool open) const;

    std::set<std::string> held_;  // host paths
};

}  // namespace gta3::test
