// The system's own wording of an error code, for the reasons that messages
// carry: FormatMessageA on Windows (in the system's language, ANSI code page).
#pragma once

#include <string>

namespace gta3 {

// The text for a GetLastError() code, without the trailing line break and
// full stop the system adds; "Error <code>" when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace gta3
