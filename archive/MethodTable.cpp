/*
 * Looks compression methods up by number, by exact id or by name in one constant table, and
 * returns pointers into it, so results stay valid for the whole run.
 */
#include "MethodTable.h"

#include "Expanders.h"

namespace gta3 {

namespace {

TBytes EncodeLh5Default(std::span<const uint8_t> plain) { return EncodeLh5(plain); }

// Each row must stand at the index equal to its number, since MethodByNumber indexes the table
// directly.
constexpr TMethod kMethods[] = {
    {kMethodStored, "NON", "non", ExpandStored, EncodeStored},
    {kMethodRle, "RLE", "rle", ExpandRle, EncodeRle},
    {kMethodLzh, "LZH", "lzh", ExpandLzh, EncodeLzh},
    {kMethodCustom, "CUS", "cus", nullptr, nullptr},
    {kMethodLh5, "LH5", "lh5", ExpandLh5, EncodeLh5Default},
};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

std::span<const TMethod> Methods() { return kMethods; }

const TMethod* MethodByNumber(unsigned number) {
    return number < std::size(kMethods) ? &kMethods[number] : nullptr;
}

const TMethod* MethodById(std::string_view id) {
    for (const TMethod& method : kMethods)
        if (method.Id == id) return &method;
    return nullptr;
}

const TMethod* MethodByName(std::string_view name) {
    for (const TMethod& method : kMethods) {
        if (method.Name.size() != name.size()) continue;
        bool same = true;
        // Only the caller's letter is lowered, so table names must be lower case: "Lh5" finds
        // "lh5".
        for (size_t i = 0; i < name.size(); ++i) same = same && LowerAscii(name[i]) == method.Name[i];
        if (same) return &method;
    }
    return nullptr;
}

}  // namespace gta3
