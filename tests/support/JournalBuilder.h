// Undo journals made byte by byte, as a stranger could plant them: any
// entries, any fields, every CRC right (or, with Raw, any bytes at all).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gta3::test {

class JournalBuilder {
public:
    using Bytes = std::vector<uint8_t>;
    explicit JournalBuilder(uint32_t version = 1);

    // From version 3 with the mod's SHA-256 (zeros: not known).
    JournalBuilder& Start(const std::string& modFile = "mod.GTA3_Mod", int64_t time = 1, const Bytes& modHash = Bytes(32, 0));
    // A range whose new bytes hash as `newBytes`; its count is oldBytes' size.
    JournalBuilder& Range(const std::string& path, int64_t position, int64_t targetLength, const Bytes& oldBytes,
                          const Bytes& newBytes);
    JournalBuilder& CacheFile(const std::string& path, const std::string& storedName, int64_t length);
    JournalBuilder& End(int32_t written = 1, int32_t failed = 0);
    JournalBuilder& UndoBegun(const std::vector<uint32_t>& ranges);
    JournalBuilder& Batch(uint32_t number);
    JournalBuilder& RangeUpdate(uint32_t range, const Bytes& newBytes);
    JournalBuilder& OldBytes(uint32_t fromRun, const std::string& path, int64_t position, const Bytes& bytes);
    // Any entry: its kind and payload as given, with its length and CRC.
    JournalBuilder& Entry(uint32_t kind, const Bytes& payload);
    // Bytes appended as they are.
    JournalBuilder& Raw(const Bytes& bytes);

    // Flips the lowest bit of the byte at `at`, as a bad sector would.
    JournalBuilder& Flip(size_t at);

    const Bytes& Data() const { return data_; }
    size_t Size() const { return data_.size(); }

    // Payload pieces, for Entry.
    static void Put32(Bytes& out, uint32_t value);
    static void Put64(Bytes& out, int64_t value);
    static void PutText(Bytes& out, const std::string& text);

private:
    uint32_t version_;
    Bytes data_;
};

}  // namespace gta3::test
