// Helper of bench/patch_run.sh: the floor a patch run is measured against.
//
//   patch_floor_tool MODFILE GAMEDIR [LIST]
//
// Does the work no patch run can avoid, and nothing else: it reads the mod
// file once, expands the manifest entry "filelist" and every replacement the
// run injects (each entry once, checksums verified, through the archive
// reader's own expansion), and writes each replacement's bytes at its
// offset in its game file. Where the bytes go comes from LIST (default:
// floor.tsv beside MODFILE, written by patch_game_tool), one line per
// replacement:
//
//   game file relative to GAMEDIR <TAB> byte offset <TAB> mod entry name
//
// so the floor pays for no manifest decoding, sort, game-file lookup, IMG
// directory or TXD index, header read-back or check.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ModArchive.h"
#include "Stream.h"

namespace {

namespace fs = std::filesystem;
using gta3::TEntryHeader;
using gta3::TFileMode;
using gta3::TFileStream;
using gta3::TMemoryStream;
using gta3::TModArchive;

struct Placement {
    std::string file;
    int64_t offset = 0;
};

// Mod entry name (as the archive reader compares them) -> where it goes.
using PlacementMap = std::unordered_map<std::string, std::vector<Placement>>;

PlacementMap ReadList(const fs::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    PlacementMap map;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Placement p;
        std::string name;
        if (!std::getline(fields, p.file, '\t') || !(fields >> p.offset) || !(fields.ignore(1) && std::getline(fields, name)))
            throw std::runtime_error("bad line in " + path.string() + ": " + line);
        map[gta3::UpperEntryName(name)].push_back(p);
    }
    return map;
}

void Run(const fs::path& modFile, const fs::path& gameDir, const fs::path& list) {
    PlacementMap placements = ReadList(list);
    placements[gta3::UpperEntryName("filelist")];  // expanded, written nowhere

    std::map<std::string, std::unique_ptr<TFileStream>> targets;
    for (const auto& [name, where] : placements)
        for (const Placement& p : where)
            if (!targets.count(p.file))
                targets[p.file] = std::make_unique<TFileStream>((gameDir / p.file).string(), TFileMode::ReadWriteExclusive);

    TModArchive archive(nullptr, "ModArchive1");
    TFileStream source(modFile.string(), TFileMode::ReadExclusive);
    const gta3::TArchiveHeader header = archive.ReadArchiveHeader(source);
    TMemoryStream expanded;
    size_t done = 0;
    archive.WalkEntries(source, header.TotalExpandedSize, [&](const TEntryHeader& entry, const std::string& name) {
        const auto found = placements.find(gta3::UpperEntryName(name));
        if (found == placements.end()) return false;
        const int64_t next = source.Position() + entry.CompressedSize;
        expanded.Clear();
        archive.ExpandEntry(expanded, source, entry, header.MethodId);
        for (const Placement& p : found->second) {
            TFileStream& target = *targets[p.file];
            target.SetPosition(p.offset);
            target.WriteBuffer(expanded.Data().data(), expanded.Size());
        }
        source.SetPosition(next);
        ++done;
        return true;
    });
    if (done != placements.size())
        throw std::runtime_error("the mod holds " + std::to_string(done) + " of the " +
                                 std::to_string(placements.size()) + " entries listed");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: patch_floor_tool MODFILE GAMEDIR [LIST]\n");
        return 2;
    }
    try {
        const fs::path mod = argv[1];
        const fs::path list = argc == 4 ? fs::path(argv[3]) : mod.parent_path() / "floor.tsv";
        Run(mod, argv[2], list);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "patch_floor_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
