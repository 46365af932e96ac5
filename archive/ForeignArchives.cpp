/*
 * Compares a file's first bytes with a table of archive signatures and words the first match as
 * advice.
 */
#include "ForeignArchives.h"

#include <cstring>
#include <string_view>

namespace gta3 {

namespace {

struct TSignature {
    std::string_view bytes;
    const char* format;
};

using namespace std::string_view_literals;
// The sv suffix keeps the closing zero byte of the RAR entries, which a length taken by strlen
// would drop.
constexpr TSignature kSignatures[] = {
    {"PK\x03\x04"sv, "a ZIP archive"},
    {"PK\x05\x06"sv, "a ZIP archive"},
    {"PK\x07\x08"sv, "a ZIP archive"},
    {"7z\xBC\xAF\x27\x1C"sv, "a 7z archive"},
    {"Rar!\x1A\x07\x00"sv, "a RAR archive"},
    {"Rar!\x1A\x07\x01\x00"sv, "a RAR archive"},
};

}  // namespace

std::string ForeignArchiveHint(const uint8_t* head, size_t size) {
    // Size is tested before memcmp reads: a 5-byte head is compared with the 4-byte ZIP entries
    // only.
    for (const TSignature& signature : kSignatures)
        if (size >= signature.bytes.size() && std::memcmp(head, signature.bytes.data(), signature.bytes.size()) == 0)
            return std::string("this is ") + signature.format + ", not a mod: unpack it and apply the .GTA3_Mod inside";
    return "";
}

}  // namespace gta3
