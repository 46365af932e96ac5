// libFuzzer target: an undo journal cut from the input, listed as `history`
// lists it and undone against a small game folder in the scratch folder.
//
// The input:
//   1  flags: bit 0 set: every CRC (header and whole entries) is made right
//      before use, so that inputs reach the entries' fields; bit 1 set: the
//      magic is made right
//   .  the journal file, game/gta3patch-undo/run-000001.journal
// The game folder holds fonts.txd (256 bytes), models/gta3.img (4096 bytes)
// and models/txd.img (16 bytes); beside it lies outside/victim.txt, which
// nothing may touch: the target stops the process when it changed or when
// anything new appears outside the game folder.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ByteOrder.h"
#include "Crc32.h"
#include "FuzzFiles.h"
#include "History.h"
#include "Undo.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kHeaderSize = 16;

void MakeCrcsRight(std::vector<uint8_t>& journal, bool magic) {
    if (magic) {
        const char right[] = "G3UNDO\r\n";
        for (size_t i = 0; i < 8 && i < journal.size(); ++i) journal[i] = static_cast<uint8_t>(right[i]);
    }
    if (journal.size() < kHeaderSize) return;
    gta3::WriteLE32(journal.data() + 12, gta3::Crc32(journal.data(), 12));
    size_t at = kHeaderSize;
    while (journal.size() - at >= 12) {
        const size_t length = gta3::ReadLEU32(journal.data() + at + 4);
        if (length > journal.size() - at - 12) break;
        gta3::WriteLE32(journal.data() + at + 8 + length, gta3::Crc32(journal.data() + at, 8 + length));
        at += 12 + length;
    }
}

void Write(const std::string& relative, size_t size, uint8_t value) {
    const std::vector<uint8_t> bytes(size, value);
    gta3::fuzz::WriteScratch(relative, bytes.data(), bytes.size());
}

// What lies outside the game folder: names and the victim's bytes.
std::vector<std::string> Outside(const fs::path& root) {
    std::vector<std::string> seen;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (name == "game" || name.rfind("game/", 0) == 0) continue;
        seen.push_back(name);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::vector<uint8_t> journal(data + 1, data + size);
    if (flags & 1) MakeCrcsRight(journal, (flags & 2) != 0);

    const fs::path root = fs::path(gta3::fuzz::ScratchFolder()) / "journal";
    std::error_code error;
    fs::remove_all(root, error);
    Write("journal/game/fonts.txd", 256, 1);
    Write("journal/game/models/gta3.img", 4096, 2);
    Write("journal/game/models/txd.img", 16, 3);
    Write("journal/outside/victim.txt", 16, 9);
    gta3::fuzz::WriteScratch("journal/game/gta3patch-undo/run-000001.journal", journal.data(), journal.size());
    const std::vector<std::string> before = Outside(root);

    const std::string base = (root / "game").string();
    gta3::TFileSystem& disk = gta3::DiskFileSystem();
    try {
        const gta3::TJournalRun run = gta3::ReadJournalOrDamage(disk, gta3::JournalFolder(base), "run-000001.journal",
                                                                gta3::TJournalCheck::SkipOldBytes);
        (void)gta3::HistoryLine(run, base);
        gta3::TUndo undo(disk, base);
        undo.UndoRunNumbered(1, false, false);
        undo.UndoRuns(true, false, false);
        undo.UndoRuns(true, true, true);
    } catch (const gta3::Exception&) {
    }

    std::vector<uint8_t> victim(16);
    const std::string victimPath = (root / "outside/victim.txt").string();
    FILE* file = std::fopen(victimPath.c_str(), "rb");
    const size_t held = file ? std::fread(victim.data(), 1, victim.size() + 1, file) : 0;
    if (file) std::fclose(file);
    if (held != 16 || victim != std::vector<uint8_t>(16, 9) || Outside(root) != before) std::abort();
    return 0;
}
