// The expanding side of the built-in methods, one decoder per method, each
// in its own file (ExpandStored.cpp, ExpandRle.cpp, ExpandLzh.cpp,
// ExpandLh5.cpp) with its state of its own. Each runs on a frame RunCoder has
// set up for one entry: stored and run-length take the stored bytes through
// NextByte and put the plain ones through PutByte; LZH writes its output
// straight into the frame's buffer, and LH5 also takes its input straight
// from the held bytes (CoderContext.h). `count` is the entry's expanded size.
//
// Stored and run-length run until the input ends; LZH and LH5 produce
// `count` bytes (a final match may run past it) and stop early once the
// frame's output limit is reached (LimitReached), where for the others the
// input ends.
#pragma once

#include <cstdint>

namespace gta3 {

class TCoderContext;

void ExpandStored(TCoderContext& coder, int32_t count);
void ExpandRle(TCoderContext& coder, int32_t count);
void ExpandLzh(TCoderContext& coder, int32_t count);
void ExpandLh5(TCoderContext& coder, int32_t count);

}  // namespace gta3
