/*
 * Makes control bytes visible before text reaches a terminal, and writes bytes to a descriptor
 * directly, past the buffers of the C and C++ streams.
 */
#include "TerminalText.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace gta3::cli {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::string ForOutput(const std::string& text, int fd) { return IsTerminal(fd) ? ForTerminal(text) : text; }

std::string ForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            // ESC (27) gives \x1B: four characters and the ending zero, 5 of these 8 bytes.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that came before any byte was written is no failure; a short write just moves
        // done on.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace gta3::cli
