// Checking one manifest record against the game file and overwriting its
// texture in place.
//
// The replacement is a whole texture as the TXD holds it, from its header to
// the end of its pixel data: ExpectedSize bytes, the data length read back
// from the game file plus the header length (1140 when the manifest's Bits
// is 8, else 116). It is written over the same bytes at the texture's FPos;
// the closing chunk and every other byte of the file stay as they are.
#pragma once

#include <string>
#include <vector>

#include "LimitedMemoryStream.h"
#include "ModArchive.h"
#include "PatchTables.h"
#include "PatcherIO.h"
#include "Stream.h"

namespace gta3 {

// Memory one record after another works in: the expanded replacement and
// the texture's bytes as the game file held them (its header, and the old
// bytes kept for putting back). It grows to the largest texture handled and
// is then reused, rather than taken afresh for every record.
struct TInjectionBuffers {
    TLimitedMemoryStream Replacement;
    std::vector<uint8_t> OldBytes;
};

struct TInjectionContext {
    TPatchTables& Tables;      // current ManifestTable record; the group's index
    TStream& Target;           // the group's target file, open for reading and writing
    int64_t TargetSize;        // Target's length (no injection changes it)
    bool IsLoneTxd;            // the target is a lone TXD file, not an IMG archive
    TModArchive& Archive;
    const std::string& ModFileName;
    TLogSink& Log;
    TInjectionBuffers& Buffers;
};

enum class TInjectionOutcome {
    Skipped,      // a check failed; nothing written
    Written,      // the replacement is in place
    WriteFailed,  // the write failed (the old bytes put back, if they could be)
};

// Handles the current ManifestTable record; every outcome is one log line.
// Beyond the names and sizes checks, a record is skipped, nothing written,
// when its write would leave the texture's place: run past the end of the
// target file, of the IMG entry that holds the texture, or of the bytes the
// index measured for the texture; and when the replacement's own data-length
// word is not the texture's. The replacement's expansion stops one byte past
// what the record can use. A write that fails is undone by writing back the
// bytes it replaced; the record's line says so.
TInjectionOutcome InjectTexture(const TInjectionContext& context);

}  // namespace gta3
