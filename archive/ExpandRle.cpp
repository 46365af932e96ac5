// Method 1 ("RLE").
//
// Run-length tokens, with the marker byte 0x94:
//   b (not 0x94)   the byte b
//   94 00          one byte 0x94
//   94 n (1..255)  n - 1 further copies of the previous token's byte
//                  (0x94 after a marker token, 0 at the entry's start)
#include "CoderContext.h"
#include "Expanders.h"

namespace gta3 {

namespace {
constexpr uint8_t kRleMarker = 0x94;
}

void ExpandRle(TCoderContext& coder, int32_t) {
    uint8_t previous = 0;
    for (;;) {
        const uint8_t byte = coder.NextByte();
        if (coder.EndOfInput()) return;
        if (byte != kRleMarker) {
            coder.PutByte(byte);
        } else {
            // At the end of the input the count reads as 0: a trailing marker is one 0x94.
            const uint8_t count = coder.NextByte();
            if (count == 0) {
                coder.PutByte(kRleMarker);
            } else {
                for (int copies = count - 1; copies > 0; --copies) coder.PutByte(previous);
            }
        }
        previous = byte;
    }
}

}  // namespace gta3
