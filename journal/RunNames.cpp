/*
 * Rewrites a journal run's paths through one lookup table, so that each spelling is resolved once,
 * then rebuilds the file list without repeats.
 */
#include "RunNames.h"

#include <map>

#include "GameFolder.h"

namespace gta3 {

void CanonicalRunNames(TFileSystem& fs, TJournalRun& run, const std::string& base) {
    if (run.Files.empty()) return;
    TGameFolder game(fs, base);
    std::map<std::string, std::string> names;  // as kept: canonical
    const auto canonical = [&](const std::string& path) -> const std::string& {
        auto found = names.find(path);
        if (found != names.end()) return found->second;
        std::string name = path;
        // If the lookup throws, `name` still holds the kept spelling, which is cached like a
        // canonical one and not tried again.
        try {
            name = game.Canonical(path);
        } catch (const EFOpenError&) {
        }
        return names.emplace(path, std::move(name)).first->second;
    };
    for (TJournalRange& range : run.Ranges) range.Path = canonical(range.Path);
    for (TJournalOldBytes& old : run.OldBytes) old.Path = canonical(old.Path);
    std::vector<TJournalFile> files;
    for (TJournalFile& file : run.Files) {
        file.Path = canonical(file.Path);
        bool listed = false;
        // Two spellings of one file are equal by now: the first entry stays, in its order, and
        // later ones are dropped.
        for (const TJournalFile& kept : files) listed = listed || kept.Path == file.Path;
        if (!listed) files.push_back(std::move(file));
    }
    run.Files = std::move(files);
}

}  // namespace gta3
