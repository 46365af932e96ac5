/*
 * Formats Unix seconds as local time and reads the clock in that same unit.
 */
#include "LocalTime.h"

#include <ctime>

namespace gta3 {

std::string LocalTimeText(int64_t seconds, const char* format) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
#if defined(_WIN32)
    // The Windows call takes the result first, the POSIX one the time first.
    localtime_s(&parts, &time);
#else
    localtime_r(&time, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

std::string LocalMinuteText(int64_t seconds) { return LocalTimeText(seconds, "%Y-%m-%d %H:%M"); }

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace gta3
