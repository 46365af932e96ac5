// Helper of bench/patch_run.sh: the floors a patch run is measured against.
//
//   patch_floor_tool [--durable] MODFILE GAMEDIR [LIST]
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
//
// With --durable it is the floor of a run that survives a crash: before the
// first write, the old bytes of every range are read and written to one
// file, GAMEDIR/gta3patch-undo/floor.undo, which is flushed (fdatasync)
// once; after the writes, each written game file is flushed once. To need
// no more flushes than that, every replacement is held in memory until the
// writes.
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

struct Write {
    TFileStream* target = nullptr;
    int64_t offset = 0;
    size_t replacement = 0;  // index into the held replacements
};

void Run(const fs::path& modFile, const fs::path& gameDir, const fs::path& list, bool durable) {
    PlacementMap placements = ReadList(list);
    placements[gta3::UpperEntryName("filelist")];  // expanded, written nowhere

    std::map<std::string, std::unique_ptr<TFileStream>> targets;
    for (const auto& [name, where] : placements)
        for (const Placement& p : where)
            if (!targets.count(p.file))
                targets[p.file] = std::make_unique<TFileStream>((gameDir / p.file).string(), TFileMode::ReadWriteExclusive);
    std::unique_ptr<TFileStream> undo;
    if (durable) {
        fs::create_directories(gameDir / "gta3patch-undo");
        undo = std::make_unique<TFileStream>((gameDir / "gta3patch-undo" / "floor.undo").string(), TFileMode::Create);
    }

    TModArchive archive(nullptr, "ModArchive1");
    TFileStream source(modFile.string(), TFileMode::ReadExclusive);
    const gta3::TArchiveHeader header = archive.ReadArchiveHeader(source);
    TMemoryStream expanded;
    std::vector<std::vector<uint8_t>> held;  // durable: every replacement, until the writes
    std::vector<Write> writes;
    std::vector<uint8_t> old;
    size_t done = 0;
    archive.WalkEntries(source, header.TotalExpandedSize, [&](const TEntryHeader& entry, const std::string& name) {
        const auto found = placements.find(gta3::UpperEntryName(name));
        if (found == placements.end()) return false;
        const int64_t next = source.Position() + entry.CompressedSize;
        expanded.Clear();
        archive.ExpandEntry(expanded, source, entry, header.MethodId);
        if (durable) held.emplace_back(expanded.Data().begin(), expanded.Data().begin() + expanded.Size());
        for (const Placement& p : found->second) {
            TFileStream& target = *targets[p.file];
            if (!durable) {
                target.SetPosition(p.offset);
                target.WriteBuffer(expanded.Data().data(), expanded.Size());
                continue;
            }
            old.resize(static_cast<size_t>(expanded.Size()));
            if (target.ReadAt(p.offset, old.data(), expanded.Size()) != expanded.Size())
                throw std::runtime_error("cannot read the old bytes of " + p.file);
            undo->WriteBuffer(old.data(), expanded.Size());
            writes.push_back({&target, p.offset, held.size() - 1});
        }
        source.SetPosition(next);
        ++done;
        return true;
    });
    if (done != placements.size())
        throw std::runtime_error("the mod holds " + std::to_string(done) + " of the " +
                                 std::to_string(placements.size()) + " entries listed");
    if (!durable) return;
    undo->Flush();
    for (const Write& write : writes) {
        const std::vector<uint8_t>& bytes = held[write.replacement];
        write.target->SetPosition(write.offset);
        write.target->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    for (const auto& [name, target] : targets) target->Flush();
}

}  // namespace

int main(int argc, char** argv) {
    const bool durable = argc > 1 && std::string(argv[1]) == "--durable";
    if (durable) {
        ++argv;
        --argc;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: patch_floor_tool [--durable] MODFILE GAMEDIR [LIST]\n");
        return 2;
    }
    try {
        const fs::path mod = argv[1];
        const fs::path list = argc == 4 ? fs::path(argv[3]) : mod.parent_path() / "floor.tsv";
        Run(mod, argv[2], list, durable);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "patch_floor_tool: %s\n", error.what());
        return 1;
    }
    return 0;
}
