// The archive reader's seven errors, each with its one fixed message, and
// the writer's one.
#pragma once

#include <string>

#include "Exception.h"

namespace gta3 {

#define GTA3_DECLARE_FIXED_EXCEPTION(NAME, MESSAGE)                          \
    class NAME : public Exception {                                          \
    public:                                                                  \
        NAME() : Exception(MESSAGE) {}                                       \
        const char* ClassName() const noexcept override { return #NAME; }    \
    }

GTA3_DECLARE_FIXED_EXCEPTION(EInvalidHeader, "Can't recognize compressed file header");
GTA3_DECLARE_FIXED_EXCEPTION(EInvalidHeaderArchiveType, "Archive type must be atMulti");
GTA3_DECLARE_FIXED_EXCEPTION(EInvalidKey, "File locked -- valid key required");
GTA3_DECLARE_FIXED_EXCEPTION(EBadChecksum, "Bad checksum during expansion -- data may be invalid");
GTA3_DECLARE_FIXED_EXCEPTION(EUnableToCompress, "Could not compress data, will store instead");
GTA3_DECLARE_FIXED_EXCEPTION(ELZHBadDecodeTable, "Bad decode table in archive!");

#undef GTA3_DECLARE_FIXED_EXCEPTION

class EUnrecognizedCompressionMethod : public Exception {
public:
    // `id`: the three method-id characters as stored in the archive header.
    explicit EUnrecognizedCompressionMethod(const std::string& id)
        : Exception("Unrecognized compression method: \"" + id + "\" in header") {}
    const char* ClassName() const noexcept override { return "EUnrecognizedCompressionMethod"; }
};

// Writing side: data an archive cannot hold (an entry or a total beyond
// 2 GiB, a name beyond 32767 bytes, a lock without a key) or a token no
// method can code.
GTA3_DECLARE_EXCEPTION(ECannotPack, Exception);

}  // namespace gta3
