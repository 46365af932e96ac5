// Game-file names as mods write them: the Windows way, where "\" ends a
// folder and ":" a drive ("models\gta3.dir", "C:hud.txd"). "/" is known only
// to the file layer, which maps these names onto the host's folders.
#pragma once

#include <string>
#include <string_view>

namespace gta3 {

// The extension of `path`: from the last "." after the last "\" or ":" to
// the end, dot included; empty when there is none.
std::string PathExtension(std::string_view path);
// The part of `path` after its last "\" or ":".
std::string PathFileName(std::string_view path);

}  // namespace gta3
