// Files people take for mods: a download not yet unpacked. Told apart by
// their signatures at the very start of the file:
//
//   format  first bytes
//   ZIP     50 4B 03 04 ("PK\3\4"), 50 4B 05 06 (empty), 50 4B 07 08 (spanned)
//   7z      37 7A BC AF 27 1C ("7z" and four bytes)
//   RAR     52 61 72 21 1A 07 00 (RAR 4), 52 61 72 21 1A 07 01 00 (RAR 5)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gta3 {

// The number of leading bytes ForeignArchiveHint looks at.
constexpr size_t kForeignSignatureBytes = 8;

// For a file whose first bytes (`size` of them, fewer for a short file) are
// another archive's signature: what to do instead, e.g. "this is a ZIP
// archive, not a mod: unpack it and apply the .GTA3_Mod inside". Empty
// otherwise.
std::string ForeignArchiveHint(const uint8_t* head, size_t size);

}  // namespace gta3
