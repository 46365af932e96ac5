/*
 * Builds the bytes of an undo journal: a header of magic, version and CRC, then entries that each
 * hold a kind, a payload length, the payload and a CRC. The methods named after entries assemble a
 * payload and hand it to Entry, which frames it. They return the builder so that calls can be
 * chained, and the order of calls is the order in the journal; it is not checked, so odd sequences
 * can be made. Raw and Flip go round the framing to make damaged journals.
 */
#include "JournalBuilder.h"

#include "Crc32.h"
#include "Sha256Digest.h"

namespace gta3::test {

namespace {

// The numbers stored as entry kinds. Entry takes any number, so a test can also write a kind that
// is not listed.
constexpr uint32_t kStart = 1, kRange = 2, kCacheFile = 3, kEnd = 4, kUndoBegun = 5, kBatch = 7, kRangeUpdate = 8,
                   kOldBytes = 9;

void PutDigest(JournalBuilder::Bytes& out, const JournalBuilder::Bytes& bytes) {
    const TSha256Digest digest = Sha256(bytes.data(), bytes.size());
    out.insert(out.end(), digest.begin(), digest.end());
}

}  // namespace

void JournalBuilder::Put32(Bytes& out, uint32_t value) {
    // Lowest byte first, whatever the machine: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void JournalBuilder::Put64(Bytes& out, int64_t value) {
    const auto v = static_cast<uint64_t>(value);
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
void JournalBuilder::PutText(Bytes& out, const std::string& text) {
    Put32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

JournalBuilder::JournalBuilder(uint32_t version) : version_(version) {
    const char magic[] = "G3UNDO\r\n";
    // Takes the 8 characters without the NUL that ends the literal.
    data_.assign(magic, magic + 8);
    Put32(data_, version);
    // The CRC is worked out before Put32 appends it, so it covers the 12 bytes of magic and
    // version and not itself.
    Put32(data_, Crc32(data_.data(), data_.size()));
}

JournalBuilder& JournalBuilder::Entry(uint32_t kind, const Bytes& payload) {
    // Remembered so that the CRC below covers this entry's kind, length and payload, and nothing
    // before them.
    const size_t start = data_.size();
    Put32(data_, kind);
    Put32(data_, static_cast<uint32_t>(payload.size()));
    data_.insert(data_.end(), payload.begin(), payload.end());
    Put32(data_, Crc32(data_.data() + start, data_.size() - start));
    return *this;
}

JournalBuilder& JournalBuilder::Raw(const Bytes& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

JournalBuilder& JournalBuilder::Start(const std::string& modFile, int64_t time, const Bytes& modHash) {
    Bytes payload;
    Put64(payload, time);
    PutText(payload, modFile);
    // Journals below version 3 carry no hash, so `modHash` is dropped for them; from 3 on it is
    // appended as given, with no length in front.
    if (version_ >= 3) payload.insert(payload.end(), modHash.begin(), modHash.end());
    return Entry(kStart, payload);
}

JournalBuilder& JournalBuilder::Range(const std::string& path, int64_t position, int64_t targetLength,
                                      const Bytes& oldBytes, const Bytes& newBytes) {
    Bytes payload;
    PutText(payload, path);
    Put64(payload, position);
    Put64(payload, targetLength);
    // The new bytes go in only as a SHA-256 digest, enough to recognise them; the old bytes follow
    // in full, with their length, as they cannot be had from a digest.
    PutDigest(payload, newBytes);
    Put32(payload, static_cast<uint32_t>(oldBytes.size()));
    payload.insert(payload.end(), oldBytes.begin(), oldBytes.end());
    return Entry(kRange, payload);
}

JournalBuilder& JournalBuilder::CacheFile(const std::string& path, const std::string& storedName, int64_t length) {
    Bytes payload;
    PutText(payload, path);
    PutText(payload, storedName);
    Put64(payload, length);
    return Entry(kCacheFile, payload);
}

JournalBuilder& JournalBuilder::End(int32_t written, int32_t failed) {
    Bytes payload;
    Put64(payload, 2);
    Put32(payload, static_cast<uint32_t>(written));
    Put32(payload, static_cast<uint32_t>(failed));
    return Entry(kEnd, payload);
}

JournalBuilder& JournalBuilder::UndoBegun(const std::vector<uint32_t>& ranges) {
    Bytes payload;
    Put64(payload, 3);
    // The count comes first, so an empty list still gives a well-formed payload with a 0.
    Put32(payload, static_cast<uint32_t>(ranges.size()));
    for (const uint32_t range : ranges) Put32(payload, range);
    return Entry(kUndoBegun, payload);
}

JournalBuilder& JournalBuilder::Batch(uint32_t number) {
    Bytes payload;
    Put32(payload, number);
    return Entry(kBatch, payload);
}

JournalBuilder& JournalBuilder::RangeUpdate(uint32_t range, const Bytes& newBytes) {
    Bytes payload;
    Put32(payload, range);
    // No position or length is stored here; the entry refers to its range by number alone.
    PutDigest(payload, newBytes);
    return Entry(kRangeUpdate, payload);
}

JournalBuilder& JournalBuilder::OldBytes(uint32_t fromRun, const std::string& path, int64_t position,
                                         const Bytes& bytes) {
    Bytes payload;
    Put32(payload, fromRun);
    PutText(payload, path);
    Put64(payload, position);
    // Unlike in Range, the bytes are stored without a target length or a digest.
    Put32(payload, static_cast<uint32_t>(bytes.size()));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    return Entry(kOldBytes, payload);
}

JournalBuilder& JournalBuilder::Flip(size_t at) {
    // Changes the lowest bit of one byte and leaves the CRCs as they were, so the damage shows
    // when they are checked. A second flip at the same place restores the byte; a place past the
    // end raises std::out_of_range.
    data_.at(at) ^= 1;
    return *this;
}

}  // namespace gta3::test
