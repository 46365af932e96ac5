// Times shown to the user: Unix seconds as the local date and time.
#pragma once

#include <cstdint>
#include <string>

namespace gta3 {

// `seconds` in the local time zone, written by strftime's `format`.
std::string LocalTimeText(int64_t seconds, const char* format);

// "2026-12-16 14:57" for `seconds` in the local time zone.
std::string LocalMinuteText(int64_t seconds);

// The current time in Unix seconds.
int64_t NowSeconds();

}  // namespace gta3
