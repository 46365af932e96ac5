#include "StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "TerminalText.h"

namespace gta3::cli {

void WriteStdout(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

int FinishStdout(const std::string& command, int code) {
    std::cout.flush();
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int error = errno;
    if (!flushFailed && std::ferror(stdout) == 0) return code;
    // The system's reason is known when this last flush failed; a failure
    // before it left only the stream's error indicator.
    const std::string reason = flushFailed && error != 0 ? std::string(": ") + std::strerror(error) : "";
    WriteAll(STDERR_FILENO, "gta3patch " + command + ": standard output could not be written" + reason + "\n");
    return code == 0 ? 1 : code;
}

}  // namespace gta3::cli
