// Process services: giving up the rest of the time slice.
#pragma once

#include <thread>

namespace gta3 {

// A zero-length sleep: lets other threads and processes run.
inline void YieldProcessor() { std::this_thread::yield(); }

}  // namespace gta3
