// Helpers for archive tests: expand straight from a writer's bytes.
#pragma once

#include <string>

#include "ArchiveWriter.h"
#include "ModArchive.h"
#include "TempDir.h"

namespace gta3::test {

// Writes the archive to a temporary file and expands every entry `name`.
Bytes ExpandFromArchive(const ArchiveWriter& writer, const std::string& name, int32_t key = 0);
Bytes ExpandFromArchive(const Bytes& archiveBytes, const std::string& name, TModArchive& archive);

}  // namespace gta3::test
