#include "GameFolder.h"

#include <algorithm>
#include <vector>

#include "Exception.h"
#include "GameFileSearch.h"
#include "Paths.h"

namespace gta3 {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

[[noreturn]] void ThrowOutside(const std::string& name) {
    throw EFOpenError("\"" + name + "\" leads outside the game folder", TOpenFailure::Outside);
}

// The folder a canonical name is opened beneath, and the name below it: the
// game folder, or for "..\txd\..." and "..\models\..." that folder beside
// it, which must be a folder of its own (a link there is not followed).
struct TRooted {
    std::string Root, Name;
};

TRooted RootOf(TFileSystem& fs, const std::string& base, const std::string& canonical) {
    if (canonical.rfind("..\\", 0) != 0) return {base, canonical};
    const size_t end = canonical.find('\\', 3);
    if (end == std::string::npos) ThrowOutside(canonical);
    const std::string root = JoinPath(base, canonical.substr(0, end));
    if (!fs.IsRealFolder(root)) ThrowOutside(canonical);
    return {root, canonical.substr(end + 1)};
}

}  // namespace

std::optional<std::string> LexicalGameName(const std::string& name) {
    if (!StaysInsideGame(name)) return std::nullopt;
    std::vector<std::string> parts;
    int above = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(std::move(part));
        } else if (!parts.empty()) {
            parts.pop_back();
        } else {
            ++above;
        }
    }
    std::string result;
    for (int i = 0; i < above; ++i) result += "..\\";
    for (size_t i = 0; i < parts.size(); ++i) result += (i == 0 ? "" : "\\") + parts[i];
    return result;
}

std::string TGameFolder::Canonical(const std::string& name) const {
    const std::optional<std::string> lexical = LexicalGameName(name);
    if (!lexical || lexical->empty()) ThrowOutside(name);
    return fs_.NameOnDisk(base_, *lexical);
}

std::unique_ptr<TStream> TGameFolder::OpenGameFile(const std::string& name, TFileMode mode) {
    const std::string canonical = Canonical(name);
    const TRooted rooted = RootOf(fs_, base_, canonical);
    std::unique_ptr<TStream> stream = fs_.OpenBeneath(rooted.Root, rooted.Name, mode);
    // The journal folder's files by identity: a short name, another letter
    // case, a hard link or a link inside the game cannot hide one.
    if (const std::optional<TStream::TFileKey> key = stream->FileKey()) {
        const std::string journals = HostPath(JoinPath(base_, kJournalFolder));
        for (const std::string& entry : fs_.List(journals)) {
            const std::optional<TFileStream::TIdentity> identity = fs_.Identity(JoinPath(journals, entry));
            if (identity && identity->device == key->device && identity->inode == key->inode)
                throw EFOpenError("\"" + canonical + "\" lies in " + std::string(kJournalFolder), TOpenFailure::Outside);
        }
    }
    return stream;
}

std::optional<TFileStream::TIdentity> TGameFolder::Identity(const std::string& name) {
    const std::optional<std::string> lexical = LexicalGameName(name);
    if (!lexical || lexical->empty()) return std::nullopt;
    return fs_.Identity(JoinPath(base_, *lexical));
}

}  // namespace gta3
