/*
 * Works out which textures a planned run would write over bytes that earlier runs still hold.
 * FindConflicts brings the paths to one spelling, gives each byte to the newest applied run by
 * reading the journals from last to first into a TByteOwners, then splits each planned write by
 * owner and counts it for the runs it touches. A run's owner number is its index in `runs`, so
 * that list must keep its order until the counting is done.
 */
#include "Conflicts.h"

#include <algorithm>
#include <map>
#include <set>

#include "BytePieces.h"
#include "GameFolder.h"
#include "Journal.h"
#include "LocalTime.h"
#include "Paths.h"

namespace gta3 {

std::vector<TRunConflict> FindConflicts(TFileSystem& fs, const std::string& base, std::optional<int> ownRun,
                                        const std::vector<TPlannedTextureWrite>& plannedWrites) {
    // Under the names the journals keep: one name per file.
    // Each spelling looked up on the disk once, however many writes it has.
    std::vector<TPlannedTextureWrite> writes = plannedWrites;
    const TGameFolder game(fs, base);
    std::map<std::string, std::string> canonical;
    for (TPlannedTextureWrite& write : writes) {
        auto found = canonical.find(write.Path);
        if (found == canonical.end()) {
            std::string name = write.Path;
            // A name that cannot be resolved stays as given, and the other writes are still
            // checked.
            try {
                name = game.Canonical(write.Path);
            } catch (const EFOpenError&) {
            }
            found = canonical.emplace(write.Path, std::move(name)).first;
        }
        write.Path = found->second;
    }
    std::vector<std::string> paths;
    for (const TPlannedTextureWrite& write : writes)
        if (std::find(paths.begin(), paths.end(), write.Path) == paths.end()) paths.push_back(write.Path);
    // With no paths there is nothing to look up, and TByteOwners::Add would take an empty list to
    // mean all files.
    if (paths.empty()) return {};

    // Newest first: a byte belongs to the latest still-applied run that wrote it.
    std::vector<TRunConflict> runs;
    TByteOwners owners;
    const std::string folder = JournalFolder(base);
    std::vector<std::string> names = JournalNames(fs, base);
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const int number = JournalRunNumber(*name);
        if (ownRun && number >= *ownRun) continue;
        const TJournalRun run = ReadJournalOrDamage(fs, folder, *name, TJournalCheck::SkipOldBytes);
        if (!run.Applied()) continue;
        // Must come before the push_back: the size is then the index this run is about to get.
        owners.Add(run, static_cast<int>(runs.size()), paths);
        runs.push_back({run.Number, HostFileName(run.ModFile), LocalMinuteText(run.StartTime), 0, {}});
    }

    std::vector<std::set<std::string>> seen(runs.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        const TPlannedTextureWrite& write = writes[i];
        // Unnamed writes count each on its own.
        std::string key = write.Texture;
        if (key.empty()) key = std::to_string(i).insert(0, 1, '#');
        for (const TByteOwners::TPiece& piece : owners.Split(write.Path, write.Position, write.Length)) {
            if (piece.Owner < 0) continue;
            TRunConflict& conflict = runs[static_cast<size_t>(piece.Owner)];
            // A write may meet one run in several pieces but counts once for it. It counts for two
            // runs when bytes of both lie in it.
            if (!seen[static_cast<size_t>(piece.Owner)].insert(key).second) continue;
            ++conflict.Textures;
            if (!write.Texture.empty()) conflict.TextureNames.push_back(write.Texture);
        }
    }
    std::erase_if(runs, [](const TRunConflict& conflict) { return conflict.Textures == 0; });
    std::reverse(runs.begin(), runs.end());
    return runs;
}

std::string ConflictLine(const TRunConflict& conflict) {
    return "overwrites " + std::to_string(conflict.Textures) + (conflict.Textures == 1 ? " texture" : " textures") +
           " of run " + std::to_string(conflict.Run) + " (" + conflict.ModFile + ", " + conflict.StartedAt + ")";
}

}  // namespace gta3
