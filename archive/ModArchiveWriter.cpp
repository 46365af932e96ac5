/*
 * Writes a mod archive front to back into the caller's stream, which it refers to but does not
 * own. The constructor emits the header with a zero total, Add appends entries and keeps the
 * running total, and Finish seeks back to fill that total in, so it belongs after the last Add.
 * Add makes its checks and codes the data before its first write, so a refused entry leaves the
 * stream and the total as they were.
 */
#include "ModArchiveWriter.h"

#include <cstring>
#include <limits>

#include "ArchiveErrors.h"
#include "ByteOrder.h"
#include "MethodTable.h"
#include "ModArchive.h"

namespace gta3 {

namespace {

constexpr uint8_t kMagic[5] = {'S', 'P', 'I', 'S', 0x1A};
constexpr uint8_t kMultiFileArchive = 1;
constexpr int64_t kLargestInt32 = std::numeric_limits<int32_t>::max();
constexpr size_t kLongestName = 32767;

uint32_t ByteSum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (const uint8_t b : bytes) sum += b;
    return sum;
}

}  // namespace

TModArchiveWriter::TModArchiveWriter(TStream& dest, std::string_view methodId, int32_t key)
    : dest_(dest), start_(dest.Position()), key_(key) {
    // Must precede the copy of three bytes below, which does not look at the length of methodId.
    if (MethodById(methodId) == nullptr) throw ECannotPack("no method has the id \"" + std::string(methodId) + "\"");
    uint8_t header[TModArchive::kArchiveHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    std::memcpy(header + 5, methodId.data(), 3);
    header[12] = kMultiFileArchive;
    WriteLE32(header + 17, key > 0 ? 2u : 0u);
    dest_.WriteBuffer(header, sizeof header);
}

TWrittenEntry TModArchiveWriter::Add(std::string_view name, std::span<const uint8_t> plain, uint8_t methodNumber,
                                     TEntryLock lock) {
    const TMethod* method = MethodByNumber(methodNumber);
    if (method == nullptr || method->Encode == nullptr)
        throw ECannotPack("method " + std::to_string(methodNumber) + " cannot code entries");
    if (name.size() > kLongestName) throw ECannotPack("entry name longer than 32767 bytes");
    // total_ stays within 0..2147483647, so the subtraction cannot go negative: a total of
    // 2147483000 leaves room for 647 bytes, and 648 are refused.
    if (static_cast<int64_t>(plain.size()) > kLargestInt32 - total_)
        throw ECannotPack("the archive's entries would expand to 2 GiB or more");
    if (lock != TEntryLock::Open && key_ == 0) throw ECannotPack("a locked entry needs a key");

    TBytes stored = method->Encode(plain);
    // A tie counts as no gain, so an empty entry always ends up stored, whichever method was asked
    // for.
    if (methodNumber != kMethodStored && stored.size() >= plain.size()) {
        methodNumber = kMethodStored;
        stored.assign(plain.begin(), plain.end());
    }
    if (static_cast<int64_t>(stored.size()) > kLargestInt32) throw ECannotPack("entry of 2 GiB or more");
    if (lock == TEntryLock::Enciphered) {
        const auto key = static_cast<uint32_t>(key_);
        // Key 0x01020304 gives the byte sequence 04 03 02 01, then 04 again.
        for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= static_cast<uint8_t>(key >> (8 * (i & 3)));
    }
    // Summed over the plain bytes, so neither coding nor enciphering changes it: bytes 1, 2, 3
    // give 6, or 16 when locked with key 10.
    uint32_t checksum = ByteSum(plain);
    if (lock != TEntryLock::Open) checksum += static_cast<uint32_t>(key_);

    TWrittenEntry written{methodNumber, static_cast<int32_t>(plain.size()), static_cast<int32_t>(stored.size())};
    uint8_t header[TModArchive::kEntryHeaderSize] = {};
    WriteLE16(header, static_cast<uint16_t>(name.size()));
    WriteLE32(header + 8, static_cast<uint32_t>(written.ExpandedSize));
    WriteLE32(header + 12, static_cast<uint32_t>(written.CompressedSize));
    header[16] = methodNumber;
    WriteLE32(header + 17, checksum);
    WriteLE32(header + 21, static_cast<uint32_t>(lock));
    dest_.WriteBuffer(header, sizeof header);
    dest_.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
    dest_.WriteBuffer(stored.data(), static_cast<int64_t>(stored.size()));
    total_ += written.ExpandedSize;
    return written;
}

void TModArchiveWriter::Finish() {
    uint8_t total[4];
    WriteLE32(total, static_cast<uint32_t>(total_));
    const int64_t end = dest_.Position();
    // Counted from start_, since the archive may begin partway into the stream.
    dest_.SetPosition(start_ + 8);
    dest_.WriteBuffer(total, sizeof total);
    dest_.SetPosition(end);
}

}  // namespace gta3
