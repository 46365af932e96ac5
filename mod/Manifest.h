// The mod's manifest: the archive entry "filelist" (every entry of that name,
// expanded one after another).
//
//   0          4  int32 record count
//   4  168×count  the records, in manifest order
//
// Record, 168 bytes:
//     0  41  IMGName    short text: the game file (IMG directory or lone TXD)
//    41  41  TXDname    short text: the TXD entry, extension included
//    82  41  ImageName  short text: the texture's name
//   123  41  ArcName    short text: the archive entry holding the replacement
//   164   4  Bits       int32: 8 marks a paletted texture
// A short text is a length byte L and 40 characters; its value is the first
// min(L, 40) of them, ended early by a NUL. Written, L is the length of the
// text cut to 40 characters, and the characters after it are NUL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ModArchive.h"
#include "TypedTables.h"

namespace gta3 {

constexpr int kManifestRecordSize = 168;
constexpr int kShortTextSize = 41;
// The largest manifest a mod may carry (about 100,000 records); the
// expansion of a longer one stops there.
constexpr int64_t kManifestSizeLimit = 16 * 1024 * 1024;

// A manifest that cannot be read whole: shorter than its count promises,
// longer than kManifestSizeLimit, or missing (the mod has no "filelist"
// entry).
GTA3_DECLARE_EXCEPTION(EManifestError, Exception);

// Expands the manifest of the mod file at `path` and appends one record per
// manifest record to `manifestTable`, in manifest order. A count of 0 or less
// gives no records. Every failure raises; then nothing is appended.
void LoadManifest(TModArchive& archive, const std::string& path, TRecordTable& manifestTable);
// The same from a mod opened for the run.
void LoadManifest(TModArchive& archive, TOpenMod& mod, TRecordTable& manifestTable);

// The manifest of `records`, in their order: the bytes of a "filelist"
// entry. Texts longer than 40 characters are cut to 40.
std::vector<uint8_t> ManifestBytes(const std::vector<TManifestRow>& records);

}  // namespace gta3
