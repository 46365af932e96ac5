// Coding side of methods 0 ("NON") and 1 ("RLE"); the run-length tokens are
// described in ExpandRle.cpp.
#include "Encoders.h"

namespace gta3 {

namespace {
constexpr uint8_t kRleMarker = 0x94;
constexpr size_t kLongestRun = 255;
}  // namespace

TBytes EncodeStored(std::span<const uint8_t> plain) { return TBytes(plain.begin(), plain.end()); }

TBytes EncodeRle(std::span<const uint8_t> plain) {
    TBytes out;
    out.reserve(plain.size() + plain.size() / 16 + 16);
    size_t i = 0;
    while (i < plain.size()) {
        const uint8_t x = plain[i];
        if (x == kRleMarker) {
            // Never coded as a run: a run token after 94 00 would repeat the marker.
            out.push_back(kRleMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        size_t run = 1;
        while (run < kLongestRun && i + run < plain.size() && plain[i + run] == x) ++run;
        out.push_back(x);
        if (run == 2) {
            out.push_back(x);
        } else if (run >= 3) {
            out.push_back(kRleMarker);
            out.push_back(static_cast<uint8_t>(run));
        }
        i += run;
    }
    return out;
}

}  // namespace gta3
