// The methods of the mod archive format: the one table that the reader, the
// writer and the tools look methods up in. An entry's method number is the
// index of its id here; ids are compared byte for byte.
//
// | Number | Id    | Name | Expanded by          | Coded by       |
// |--------|-------|------|----------------------|----------------|
// | 0      | "NON" | non  | ExpandStored         | EncodeStored   |
// | 1      | "RLE" | rle  | ExpandRle            | EncodeRle      |
// | 2      | "LZH" | lzh  | ExpandLzh            | EncodeLzh      |
// | 3      | "CUS" | cus  | the OnExpand callback (the user's own method) |
// | 4      | "LH5" | lh5  | ExpandLh5            | EncodeLh5      |
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "Encoders.h"

namespace gta3 {

class TCoderContext;

struct TMethod {
    uint8_t Number;
    std::string_view Id;    // three characters, as the archive header holds them
    std::string_view Name;  // lower case, as command lines and scripts name it
    // The method's decoder (Expanders.h), run on a frame RunCoder has set
    // up; `count` is the entry's expanded size. Empty for the user's own method.
    void (*Expand)(TCoderContext& coder, int32_t count);
    // Codes a whole entry. Empty for the user's own method.
    TBytes (*Encode)(std::span<const uint8_t> plain);
};

inline constexpr uint8_t kMethodStored = 0;
inline constexpr uint8_t kMethodRle = 1;
inline constexpr uint8_t kMethodLzh = 2;
inline constexpr uint8_t kMethodCustom = 3;
inline constexpr uint8_t kMethodLh5 = 4;

std::span<const TMethod> Methods();
// The method of a number; none for 5..255.
const TMethod* MethodByNumber(unsigned number);
// The method of a three-character id, compared byte for byte; none when no id is equal.
const TMethod* MethodById(std::string_view id);
// The method of a name ("lh5"), ignoring ASCII case; none when unknown.
const TMethod* MethodByName(std::string_view name);

}  // namespace gta3
