// Methods 0 ("NON", bytes stored as they are) and 1 ("RLE").
//
// Run-length tokens, with the marker byte 0x94:
//   b (not 0x94)   the byte b
//   94 00          one byte 0x94
//   94 n (1..255)  n - 1 further copies of the previous token's byte
//                  (0x94 after a marker token, 0 at the entry's start)
#include "CoderContext.h"

namespace gta3 {

namespace {
constexpr uint8_t kRleMarker = 0x94;
}

void TCoderContext::ExpandStored() {
    for (;;) {
        const uint8_t byte = NextByte();
        if (EndOfInput) return;
        PutByte(byte);
    }
}

void TCoderContext::ExpandRle() {
    for (;;) {
        const uint8_t byte = NextByte();
        if (EndOfInput) return;
        if (byte != kRleMarker) {
            PutByte(byte);
        } else {
            // At the end of the input the count reads as 0: a trailing marker is one 0x94.
            RunCount = NextByte();
            if (RunCount == 0) {
                PutByte(kRleMarker);
            } else {
                for (RunCount = RunCount - 1; RunCount > 0; --RunCount) PutByte(PreviousByte);
            }
        }
        PreviousByte = byte;
    }
}

}  // namespace gta3
