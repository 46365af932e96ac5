// Checks of option values that more than one subcommand takes.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace gta3::cli {

// A key as `--key` takes it (and, from 1 to 999999, a run number as `--run`
// does): a decimal integer with an optional sign, in the range of a signed
// 32-bit number, and nothing else (no spaces, no "0x", no leading zeros read
// as octal, no suffix). None when the text is not one.
std::optional<int32_t> ParseKey(const std::string& text);

// `--key N`: ParseKey's integers. No description, so the help shows none.
CLI::Validator DecimalKey();

// `--run N`: a run's number as its journal's name has it, 1 to 999999.
CLI::Validator RunNumber();

}  // namespace gta3::cli
