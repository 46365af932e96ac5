// Method 0 ("NON"): the stored bytes are the plain ones.
#include "CoderContext.h"
#include "Expanders.h"

namespace gta3 {

void ExpandStored(TCoderContext& coder, int32_t) {
    for (;;) {
        const uint8_t byte = coder.NextByte();
        if (coder.EndOfInput()) return;
        coder.PutByte(byte);
    }
}

}  // namespace gta3
