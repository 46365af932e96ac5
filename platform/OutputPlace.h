// Where a command may write its output: never over, nor inside, what it
// reads. The output is compared with each input in two ways:
//   - by path, once the file layer's spelling (letter case matched as
//     HostPath does), symlinks (a symlink at the output's own name too, even
//     one whose target does not exist yet), "." and ".." are resolved;
//   - by identity (device and inode; volume and file index on Windows) of
//     the output, if it exists, and of every existing folder above it, which
//     also sees hard links, bind mounts and other spellings of a name.
// Nothing is opened for writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Exception.h"

namespace gta3 {

// An output that would write over, or into, what the command reads.
GTA3_DECLARE_EXCEPTION(EOutputOverInput, Exception);

class TOutputPlace {
public:
    explicit TOutputPlace(const std::string& output);

    // True when something exists at the output's name already.
    bool Exists() const { return self_.has_value(); }
    // Raises EOutputOverInput when the output is the folder `folder`, or lies
    // under it; `what` names the folder in the message ("the original folder").
    void RefuseUnder(const std::string& folder, const std::string& what) const;
    // Raises EOutputOverInput when the output is the file `file`.
    void RefuseSame(const std::string& file, const std::string& what) const;
    // The same by identity alone, for the files of a folder that RefuseUnder
    // has compared by path already: only another name of one (a hard link
    // outside the folder) is left to find.
    void RefuseOtherName(const std::string& file, const std::string& what) const;

private:
    using TFileKey = std::pair<uint64_t, uint64_t>;  // device, inode

    [[noreturn]] void Refuse(const std::string& relation, const std::string& what, const std::string& input) const;

    std::string output_;
    std::filesystem::path resolved_;
    std::optional<TFileKey> self_;
    std::vector<TFileKey> folders_;  // the existing folders above the output
};

}  // namespace gta3
