// The state of the patch run that lives from one step to the next.
#pragma once

#include <memory>
#include <string>

#include "Stream.h"

namespace gta3 {

struct TRunState {
    std::string ModFileName;     // full path of the chosen mod file
    std::string LastImgName;     // IMGName of the group being worked on
    std::string CurrentImgName;  // IMGName that opened the current group
    std::string ResolvedPath;    // where the group's game file was found
    std::string TargetArchivePath;  // the file that receives the group's textures
    bool IsLoneTxd = false;         // the group's game file is a lone TXD file
    // TargetArchivePath open for reading and writing, unshared; none while
    // no group is open.
    std::unique_ptr<TStream> TargetStream;
    // TargetStream's length when it was opened; the run's writes all land
    // inside the file, so it stays so.
    int64_t TargetSize = 0;
};

}  // namespace gta3
