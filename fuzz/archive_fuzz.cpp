// libFuzzer target: arbitrary bytes as a mod archive, every method, with and
// without a key. The first input byte picks the key (bit 7), the entry name
// (bits 0-1) and whether the name is looked up in the mod opened once, with
// an output limit of 0 to 60 KB (bit 6; bits 2-5 the limit); the rest is the
// archive file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ModArchive.h"
#include "Stream.h"

namespace {

// Takes bytes and keeps none, up to a limit: entries that declare gigabytes
// of output only cost time, so a write past the limit fails like a full disk.
class BoundedNullStream final : public gta3::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override {
        if (written_ + count > kLimit) return 0;
        written_ += count;
        return count;
    }
    int64_t Seek(int64_t, gta3::TSeekOrigin) override { return written_; }
    int64_t Written() const { return written_; }

private:
    static constexpr int64_t kLimit = 256 << 10;
    int64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];

    static const std::string path = "/tmp/gta3-archive-fuzz-" + std::to_string(::getpid()) + ".GTA3_Mod";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    static const char* const kNames[] = {"a", "filelist", "", "x"};
    gta3::TModArchive archive;
    archive.Key = (selector & 0x80) ? static_cast<int32_t>(0x9E3779B9u) : 0;
    BoundedNullStream dest;
    const std::string name = kNames[selector & 3];
    try {
        if ((selector & 0x40) == 0) {
            archive.ExpandEntryToStream(path, dest, name);
        } else {
            gta3::TOpenMod mod = archive.OpenMod(path);
            const int64_t limit = int64_t{(selector >> 2) & 15} << 12;
            const bool has = archive.HasEntry(mod, name);
            const gta3::TExpandEnd end = archive.ExpandEntryToStream(mod, dest, name, limit);
            // No more than the limit reaches the destination; without the
            // entry nothing is expanded at all.
            if (dest.Written() > limit || (!has && (end != gta3::TExpandEnd::Complete || dest.Written() != 0)))
                __builtin_trap();
            archive.ExpandEntryToStream(mod, dest, name);
        }
    } catch (const gta3::Exception&) {
    }
    return 0;
}
