// What the journal's reader and writer share (see Journal.h for the
// format): its constants and bounds, and its file names. Only journal/'s
// own files include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gta3::journal_format {

inline constexpr char kMagic[8] = {'G', '3', 'U', 'N', 'D', 'O', '\r', '\n'};
inline constexpr uint32_t kVersion = 3;  // written; 1 to 3 are read
inline constexpr int64_t kHeaderSize = 16;
inline constexpr int64_t kEntryHeaderSize = 8;
inline constexpr int64_t kCrcSize = 4;
inline constexpr const char* kPrefix = "run-";
inline constexpr const char* kSuffix = ".journal";
inline constexpr int kHighestRunNumber = 999999;
inline constexpr int kRunDigits = 6;
// Numbers passed over when their journal cannot be made, before a run gives up.
inline constexpr int kCreateAttempts = 16;
inline constexpr size_t kMaxRanges = 1 << 17;
inline constexpr size_t kMaxPathBytes = 8 << 20;
inline constexpr uint32_t kMaxText = 4096;
inline constexpr size_t kMaxCacheFiles = 16;
inline constexpr int64_t kMaxSmallPayload = 2 << 20;
// What a Range entry holds before its old bytes, besides its path.
inline constexpr int64_t kRangeFixed = 4 + 8 + 8 + 32 + 4;
// What an OldBytes entry holds before its bytes, besides its path.
inline constexpr int64_t kOldBytesFixed = 4 + 4 + 8 + 4;
inline constexpr size_t kChunk = 64 << 10;

// The number in a name "run-<digits><suffix>" with letter case ignored
// (`exact`: as the tool writes it, six digits, in its own case), or 0.
int NumberIn(const std::string& name, const std::string& suffix, bool exact);
// The run number of a journal's file name as the tool writes it
// ("run-" and six digits, 000001 to 999999, ".journal"), or 0 for any other.
int RunNumber(const std::string& name);
// The run number any name in the journal folder takes, spelled in any letter
// case, as a journal or as a cache file ("run-N.cache-K"); 0 for none.
int TakenNumber(const std::string& name);
std::string RunFileName(int number);
// A journal's file name without ".journal".
std::string Stem(const std::string& journalName);
// One of the game's texture-cache files (txd.img, txd.dir, CAPS.DAT).
bool IsCacheFileName(const std::string& name);
// The name a run's cache file K has in the journal folder; K from 1 up to
// the bound, in decimal without leading zeros.
bool IsStoredName(const std::string& stored, const std::string& journalName);

}  // namespace gta3::journal_format
