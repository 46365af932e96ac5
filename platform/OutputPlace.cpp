#include "OutputPlace.h"

#include <algorithm>
#include <system_error>

#include "Paths.h"
#include "Stream.h"
#include "TextCompare.h"

namespace gta3 {

namespace {

namespace fs = std::filesystem;

// Symlinks followed at the output's own name before giving up, as the
// system's own limit on a chain of links.
constexpr int kLinkHops = 40;

fs::path Absolute(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(HostPath(path), error);
    return error ? fs::path(HostPath(path)) : absolute;
}

// The path the system opens for `path`: a symlink at its own name is
// followed even when its target does not exist (creating the output would
// create the target), then the longest existing part is made canonical and
// the rest normalized.
fs::path Resolved(const std::string& path) {
    fs::path at = Absolute(path);
    std::error_code error;
    for (int hop = 0; hop < kLinkHops && fs::is_symlink(fs::symlink_status(at, error)); ++hop) {
        const fs::path target = fs::read_symlink(at, error);
        if (error) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    const fs::path resolved = fs::weakly_canonical(at, error);
    return error ? at.lexically_normal() : resolved;
}

// Windows matches names ignoring letter case; elsewhere a name matches only
// as written.
bool SameName(const fs::path& a, const fs::path& b) {
#if defined(_WIN32)
    return LowerAscii(a.generic_string()) == LowerAscii(b.generic_string());
#else
    return a == b;
#endif
}

// The non-empty components of a path (a trailing separator gives an empty one).
std::vector<fs::path> Components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// 0 when `path` is not `folder` nor under it, 1 when it is `folder`, 2 when
// it lies under it.
int PlaceIn(const fs::path& path, const fs::path& folder) {
    const std::vector<fs::path> inside = Components(path);
    const std::vector<fs::path> outer = Components(folder);
    if (outer.size() > inside.size()) return 0;
    for (size_t i = 0; i < outer.size(); ++i)
        if (!SameName(inside[i], outer[i])) return 0;
    return inside.size() == outer.size() ? 1 : 2;
}

std::optional<std::pair<uint64_t, uint64_t>> KeyOf(const std::string& path) {
    const std::optional<TFileStream::TIdentity> identity = FileIdentity(path);
    if (!identity) return std::nullopt;
    return std::pair{identity->device, identity->inode};
}

}  // namespace

TOutputPlace::TOutputPlace(const std::string& output)
    : output_(output), resolved_(Resolved(output)), self_(KeyOf(output)) {
    // The folders above the resolved name, and above the name as written,
    // where the system resolves links the path above did not (Windows).
    for (const fs::path& start : {resolved_, Absolute(output)}) {
        for (fs::path at = start.parent_path(); !at.empty(); at = at.parent_path()) {
            const auto key = KeyOf(at.string());
            if (key && std::find(folders_.begin(), folders_.end(), *key) == folders_.end()) folders_.push_back(*key);
            if (at == at.parent_path()) break;
        }
    }
}

void TOutputPlace::RefuseUnder(const std::string& folder, const std::string& what) const {
    const int place = PlaceIn(resolved_, Resolved(folder));
    if (place != 0) Refuse(place == 1 ? "is" : "lies inside", what, folder);
    const auto key = KeyOf(folder);
    if (!key) return;
    if (self_ == key) Refuse("is", what, folder);
    if (std::find(folders_.begin(), folders_.end(), *key) != folders_.end()) Refuse("lies inside", what, folder);
}

void TOutputPlace::RefuseSame(const std::string& file, const std::string& what) const {
    RefuseOtherName(file, what);
    if (SameName(resolved_, Resolved(file))) Refuse("is", what, file);
}

void TOutputPlace::RefuseOtherName(const std::string& file, const std::string& what) const {
    if (self_ && self_ == KeyOf(file)) Refuse("is", what, file);
}

void TOutputPlace::Refuse(const std::string& relation, const std::string& what, const std::string& input) const {
    throw EOutputOverInput("the output \"" + output_ + "\" " + relation + " " + what + " \"" + input + "\"");
}

}  // namespace gta3
