// The journal folder and the names in it: journals, cache files moved
// aside, and the game-file paths a journal may name.
#include "Journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "GameFileSearch.h"
#include "GameFolder.h"
#include "JournalFormat.h"
#include "Paths.h"
#include "TextCompare.h"

namespace gta3 {

namespace journal_format {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int NumberIn(const std::string& name, const std::string& suffix, bool exact) {
    const size_t prefix = std::strlen(kPrefix);
    if (name.size() <= prefix + suffix.size()) return 0;
    const std::string head = name.substr(0, prefix);
    const std::string tail = name.substr(name.size() - suffix.size());
    if (exact ? head != kPrefix || tail != suffix : LowerAscii(head) != kPrefix || LowerAscii(tail) != suffix)
        return 0;
    const char* first = name.data() + prefix;
    const char* last = name.data() + name.size() - suffix.size();
    if (exact && last - first != kRunDigits) return 0;
    if (!std::all_of(first, last, IsDigit) || last - first > 9) return 0;
    int number = 0;
    std::from_chars(first, last, number);
    return number >= 1 && number <= kHighestRunNumber ? number : 0;
}

int RunNumber(const std::string& name) { return NumberIn(name, kSuffix, true); }

int TakenNumber(const std::string& name) {
    if (const int number = NumberIn(name, kSuffix, false)) return number;
    const std::string lower = LowerAscii(name);
    const size_t cache = lower.rfind(".cache-");
    return cache == std::string::npos ? 0 : NumberIn(lower.substr(0, cache) + kSuffix, kSuffix, false);
}

std::string RunFileName(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", number);
    return std::string(kPrefix) + digits + kSuffix;
}

std::string Stem(const std::string& journalName) { return journalName.substr(0, journalName.size() - std::strlen(kSuffix)); }

bool IsCacheFileName(const std::string& name) {
    const std::string base = LowerAscii(name.substr(name.find_last_of("\\/") + 1));
    return base == "txd.img" || base == "txd.dir" || base == "caps.dat";
}

bool IsStoredName(const std::string& stored, const std::string& journalName) {
    const std::string head = Stem(journalName) + ".cache-";
    if (stored.size() <= head.size() || stored.compare(0, head.size(), head) != 0) return false;
    const std::string digits = stored.substr(head.size());
    if (digits.size() > 2 || digits[0] == '0' || !std::all_of(digits.begin(), digits.end(), IsDigit)) return false;
    return std::stoi(digits) <= static_cast<int>(kMaxCacheFiles);
}

}  // namespace journal_format

using namespace journal_format;

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A path component naming the journal folder: in any letter case, with the
// dots and spaces Windows drops from a name's end, or by its short 8.3 form.
bool NamesJournalFolder(std::string part) {
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    part = LowerAscii(part);
    return part == kJournalFolder || part.rfind("gta3pa~", 0) == 0;
}

}  // namespace

// Found in another letter case where the exact name is not there, as every
// game-file name is; what is inside it is then named exactly.
std::string JournalFolder(const std::string& base) { return HostPath(JoinPath(base, kJournalFolder)); }

std::string JournalPathFault(const std::string& path) {
    if (path.empty()) return "is empty";
    if (!StaysInsideGame(path)) return "leads outside the game folder";
    if (path.find('\0') != std::string::npos || path.find(':') != std::string::npos) return "holds a ':' or a NUL";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (NamesJournalFolder(path.substr(start, end - start))) return "lies in " + std::string(kJournalFolder);
        start = end + 1;
    }
    return "";
}

std::vector<std::string> JournalNames(TFileSystem& fs, const std::string& base) {
    const std::string folder = JournalFolder(base);
    if (!fs.FolderExists(folder)) return {};
    if (!fs.IsRealFolder(folder)) throw EJournalError("\"" + folder + "\" is a link, not a folder of its own");
    std::vector<std::string> names;
    for (std::string& name : fs.List(folder))
        if (RunNumber(name) > 0) names.push_back(std::move(name));
    // Six digits each: byte order is number order.
    std::sort(names.begin(), names.end());
    return names;
}

int JournalRunNumber(const std::string& name) { return RunNumber(name); }

std::string ShortModHash(const TJournalRun& run) {
    if (!run.ModHash) return run.Version >= 3 ? "sha256 unknown" : "sha256 not kept";
    return "sha256 " + HexText(run.ModHash->data(), 6);
}

}  // namespace gta3
