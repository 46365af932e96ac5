// Names from mods and game files reach the terminal as bytes: a name holding
// ESC or other control bytes could move the cursor, change colours or retitle
// the window. On a terminal such bytes are shown as \xHH; piped output stays
// byte for byte as the log has it.
#pragma once

#include <string>

namespace gta3::cli {

// True when the file descriptor is a terminal.
bool IsTerminal(int fd);

// `text` as it may go to `fd`: on a terminal, the bytes below 0x20 and 0x7F
// as \xHH; otherwise unchanged.
std::string ForOutput(const std::string& text, int fd);
// `text` with those bytes as \xHH, for a descriptor known to be a terminal
// (asking the system once rather than for every line).
std::string ForTerminal(const std::string& text);

// Writes all of `bytes` to `fd` (as raw bytes); gives false if it could not.
bool WriteAll(int fd, const std::string& bytes);

}  // namespace gta3::cli
