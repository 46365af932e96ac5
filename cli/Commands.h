// The subcommands of gta3patch. Each returns the process exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gta3::cli {

int RunList(const std::string& modFile);
int RunExpand(const std::string& modFile, const std::string& name,
              const std::optional<std::string>& outFile, int32_t key);
struct TApplyFlags {
    bool DryRun = false;
    bool NoUndo = false;
    bool KeepCache = false;
};
int RunApply(const std::string& modFile, const std::optional<std::string>& gameDir, const TApplyFlags& flags = {});
int RunUndo(const std::optional<std::string>& gameDir, bool all, bool force);
int RunHistory(const std::optional<std::string>& gameDir);
int RunIndex(const std::string& gameFile);

// Prints "<ClassName>: <message>" on stderr; gives 1.
int ReportFailure(const std::exception& error);

}  // namespace gta3::cli
