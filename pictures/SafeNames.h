// File names for names that come from game files (TXD entries, textures)
// and game folders: a name that could not be a file name on Linux or on
// Windows is written under a safe one, and names of one folder that differ
// only in letter case (one file on Windows) are told apart.
//
// A name is kept as it is when it is 1 to 120 bytes of printable ASCII
// without / \ : * ? " < > |, does not end in "." or " ", is not "." or
// "..", and its part before the first "." is none of Windows' device names
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case). Otherwise each
// byte outside those rules becomes "_", a trailing "." or " " becomes "_",
// a device name gets a "_" in front, and a name past 120 bytes is cut.
// A name whose file name (with its extension) some earlier name of the
// folder took already, ignoring ASCII case, gets "~2", "~3", ... before
// the extension.
#pragma once

#include <set>
#include <string>

namespace gta3 {

// True when `name` could be a file name written here: the rules above, up
// to 140 bytes (a kept name with "~N" and an extension).
bool IsPortableFileName(const std::string& name);

// The name made safe by the rules above (without telling names apart).
std::string PortableFileName(const std::string& name);

// The names given out in one folder.
class TFolderNames {
public:
    struct TName {
        std::string FileName;  // with the extension
        bool Renamed = false;  // not the name as it came
    };

    // The file name for `name` with `extension` (".png", or "" for a
    // folder), unique in the folder ignoring case.
    TName Take(const std::string& name, const std::string& extension);

private:
    std::set<std::string> taken_;  // lower case
};

}  // namespace gta3
