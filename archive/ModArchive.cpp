/*
 * Opens archives, finds entries by name without regard to ASCII case, and expands them with a
 * checksum test. Opening checks the archive header and walks the entry headers once, recording
 * each step and indexing it by upper-case name. Expansion then jumps from match to match in that
 * record, and goes back to walking the real headers once an expansion ends somewhere other than
 * the recorded next position. The same loop and the same guard serve both walks, so their sums and
 * positions must agree.
 */
#include "ModArchive.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"
#include "MethodTable.h"

namespace gta3 {

namespace {

constexpr uint8_t kMagic[5] = {'S', 'P', 'I', 'S', 0x1A};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Sizes and checksums come from the file as any 32-bit value, and signed overflow is undefined in
// C++. Adding as unsigned wraps instead: 2147483647 + 1 gives -2147483648.
int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// Makes the key of stepsByName_. It must fold case exactly as SameEntryName does, or the recorded
// walk and the real walk would pick different entries for one name.
std::string UpperEntryName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = AsciiUpper(c);
    return upper;
}

bool SameEntryName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

TModArchive::TModArchive(void* owner, std::string name) : Owner(owner), Name(std::move(name)) {}

void TModArchive::SetTargetPath(const std::string& path) {
    // An empty path stays empty rather than becoming a lone backslash.
    targetPath_ = (!path.empty() && path.back() != '\\') ? path + '\\' : path;
}

TOpenMod::TOpenMod(const std::string& path, std::unique_ptr<TStream> file) : path_(path), file_(std::move(file)) {}
TOpenMod::TOpenMod(TOpenMod&&) noexcept = default;
TOpenMod& TOpenMod::operator=(TOpenMod&&) noexcept = default;
TOpenMod::~TOpenMod() = default;

TOpenMod TModArchive::OpenMod(const std::string& path) {
    return OpenMod(path, std::make_unique<TFileStream>(path, TFileMode::ReadDenyWrite));
}

TOpenMod TModArchive::OpenMod(const std::string& path, std::unique_ptr<TStream> file) {
    TOpenMod mod(path, std::move(file));
    ReadWalk(mod);
    return mod;
}

TExpandEnd TModArchive::ExpandEntryToStream(TOpenMod& mod, TStream& dest, const std::string& name,
                                            int64_t outputLimit) {
    return ExpandOpened(mod, dest, name, outputLimit);
}

bool TModArchive::HasEntry(const TOpenMod& mod, const std::string& name) const {
    return mod.stepsByName_.contains(UpperEntryName(name));
}

TExpandEnd TModArchive::ExpandEntryToStream(const std::string& path, TStream& dest, const std::string& name,
                                            int64_t outputLimit) {
    // The archive is open for this call only: mod owns the stream and releases it on return or on
    // an exception.
    TOpenMod mod(path, std::make_unique<TFileStream>(path, TFileMode::ReadExclusive));
    ReadWalk(mod);
    return ExpandOpened(mod, dest, name, outputLimit);
}

bool TModArchive::HasEntry(const std::string& path, const std::string& name) {
    TOpenMod mod(path, std::make_unique<TFileStream>(path, TFileMode::ReadDenyWrite));
    ReadWalk(mod);
    return HasEntry(mod, name);
}

void TModArchive::ReadWalk(TOpenMod& mod) {
    TStream& file = *mod.file_;
    mod.archiveHeader_ = ReadArchiveHeader(file);

    // Entry headers are small and close together: read them through a window.
    constexpr int64_t kWindowSize = 32 * 1024;
    TReadCursor source(file, file.Position(), kWindowSize);
    // Runs in step with the sum inside WalkFrom, so sumBefore is the very value the guard saw for
    // this header.
    int32_t sum = 0;
    WalkEntries(source, mod.archiveHeader_.TotalExpandedSize,
                [&](const TEntryHeader& header, const std::string& entryName) {
                    TOpenMod::TWalkStep step;
                    step.dataPos = source.Position();
                    // Counts back over the name and the fixed header to the position the guard
                    // admitted; ExpandOpened replays it later.
                    step.headerPos = step.dataPos - kEntryHeaderSize - header.NameLength;
                    step.sumBefore = sum;
                    step.header = header;
                    // The visitor skips the stored bytes itself, to learn where the walk goes on,
                    // and so returns true to keep WalkFrom from skipping them again.
                    source.Seek(header.CompressedSize, TSeekOrigin::Current);
                    step.nextPos = source.Position();
                    sum = AddWrapping(sum, header.ExpandedSize);
                    // Must come before the push_back into steps_, as the present size is the index
                    // this step is about to get. Entries that share a name are all kept, in walk
                    // order.
                    mod.stepsByName_[UpperEntryName(entryName)].push_back(mod.steps_.size());
                    mod.steps_.push_back(step);
                    return true;
                });
}

// A walk for a name follows the plain walk from match to match for as long
// as each expansion leaves the file where the plain walk goes on; where one
// does not (a method that stops short of, or reads past, its stored bytes),
// the real walk takes over from there.
TExpandEnd TModArchive::ExpandOpened(TOpenMod& mod, TStream& dest, const std::string& name,
                                     int64_t outputLimit) {
    const auto found = mod.stepsByName_.find(UpperEntryName(name));
    // An unknown name is no error: nothing is written.
    if (found == mod.stepsByName_.end()) return TExpandEnd::Complete;

    // Positional reads: going to an entry costs no system call of its own.
    TReadCursor source(*mod.file_);
    const std::string& methodId = mod.archiveHeader_.MethodId;
    // One allowance for all matches together, not one for each; a negative limit counts as 0.
    int64_t room = std::max<int64_t>(outputLimit, 0);
    for (const size_t index : found->second) {
        const TOpenMod::TWalkStep& step = mod.steps_[index];
        source.SetPosition(step.dataPos);
        if (ExpandEntryWithin(dest, source, step.header, methodId, room) == TExpandEnd::LimitReached)
            return TExpandEnd::LimitReached;
        // With data at 100 and 50 stored bytes, nextPos is 150. An expansion that ends at 150
        // keeps the record usable; one that ends at 148 makes the real walk start at 148.
        if (source.Position() == step.nextPos) continue;

        TWalkGuard guard;
        // Brings a fresh guard to the state it had after this entry's header, so that the
        // positions already visited and the header count carry over into the real walk.
        for (size_t i = 0; i <= index; ++i) guard.Admit(mod.steps_[i].headerPos, mod.steps_[i].sumBefore);
        bool limitReached = false;
        WalkFrom(
            source, AddWrapping(step.sumBefore, step.header.ExpandedSize), guard,
            mod.archiveHeader_.TotalExpandedSize,
            [&](const TEntryHeader& header, const std::string& entryName) {
                // False lets WalkFrom skip the stored bytes; after an expansion, true makes it go
                // on from wherever the method stopped.
                if (!SameEntryName(entryName, name)) return false;
                limitReached = ExpandEntryWithin(dest, source, header, methodId, room) == TExpandEnd::LimitReached;
                return true;
            },
            limitReached);
        // The real walk has already dealt with the later matches, so going on with the loop would
        // expand them a second time.
        return limitReached ? TExpandEnd::LimitReached : TExpandEnd::Complete;
    }
    return TExpandEnd::Complete;
}

void TModArchive::WalkEntries(TStream& source, int32_t totalExpandedSize,
                              const TEntryVisitor& visit) {
    TWalkGuard guard;
    const bool never = false;
    WalkFrom(source, 0, guard, totalExpandedSize, visit, never);
}

// Ensures that a walk ends even where a negative compressed size leads it back. A position seen
// before is admitted only with a larger sum than at its last visit: after 40 with sum 0, 40 with
// sum 0 is refused, while 40 with sum 8 passes and stores 8. The header cap bounds whatever still
// gets through.
bool TWalkGuard::Admit(int64_t position, int32_t sum) {
    if (headers_ >= kMaxHeaders) return false;
    const auto [visit, first] = sumAtVisit_.try_emplace(position, sum);
    if (!first) {
        if (sum <= visit->second) return false;
        visit->second = sum;
    }
    ++headers_;
    return true;
}

void TModArchive::WalkFrom(TStream& source, int32_t sum, TWalkGuard& guard, int32_t totalExpandedSize,
                           const TEntryVisitor& visit, const bool& stop) {
    // The caller's flag is read afresh before each header, so a visitor can end the walk by
    // setting it.
    while (!stop) {
        if (!guard.Admit(source.Position(), sum)) break;
        TEntryHeader header;
        std::string entryName;
        if (!ReadEntryHeader(source, header, entryName)) break;
        // The total decides where the entries end: with a total of 300 and entries of 100 and 200,
        // a third header is read but not visited.
        if (sum >= totalExpandedSize) break;
        if (!visit(header, entryName)) source.Seek(header.CompressedSize, TSeekOrigin::Current);
        sum = AddWrapping(sum, header.ExpandedSize);
    }
}

TArchiveHeader TModArchive::ReadArchiveHeader(TStream& source) {
    TArchiveHeader header;
    // A stream too short for a header yields a blank one instead of an exception. Nothing is read,
    // and the blank id is not looked up.
    if (source.Size() - source.Position() < kArchiveHeaderSize) {
        std::memcpy(header.Magic.data(), kMagic, sizeof kMagic);
        header.MethodId = "   ";
        header.ArchiveType = 1;
        return header;
    }
    uint8_t raw[kArchiveHeaderSize];
    source.ReadBuffer(raw, kArchiveHeaderSize);
    std::memcpy(header.Magic.data(), raw, 5);
    header.MethodId.assign(reinterpret_cast<const char*>(raw + 5), 3);
    header.TotalExpandedSize = ReadLE32(raw + 8);
    header.ArchiveType = raw[12];
    header.Reserved1 = ReadLE32(raw + 13);
    header.Reserved2 = ReadLE32(raw + 17);
    if (std::memcmp(raw, kMagic, sizeof kMagic) != 0) throw EInvalidHeader();
    if (header.ArchiveType != 1) throw EInvalidHeaderArchiveType();
    // Called for its exception only; the number is dropped. An id outside the table reaches
    // OnRecognize here, while the archive is being opened.
    MethodFromId(header.MethodId);
    return header;
}

// False means that no further entry can be read, which ends the walk quietly. The source is not
// moved back, and header may be partly filled.
bool TModArchive::ReadEntryHeader(TStream& source, TEntryHeader& header, std::string& name) {
    uint8_t raw[kEntryHeaderSize];
    if (source.Read(raw, kEntryHeaderSize) != kEntryHeaderSize) return false;
    header.NameLength = ReadLE16(raw);
    header.ExpandedSize = ReadLE32(raw + 8);
    header.CompressedSize = ReadLE32(raw + 12);
    header.MethodNumber = raw[16];
    header.Checksum = ReadLE32(raw + 17);
    header.Locked = ReadLE32(raw + 21);
    // Must precede the cast below, which would turn -1 into an enormous length.
    if (header.NameLength < 0) return false;
    name.assign(static_cast<size_t>(header.NameLength), '\0');
    return source.Read(name.data(), header.NameLength) == header.NameLength;
}

int TModArchive::MethodFromId(const std::string& id) {
    if (const TMethod* method = MethodById(id)) return method->Number;
    if (OnRecognize) {
        // A callback that leaves this alone has declined the id.
        bool recognized = false;
        OnRecognize(id, recognized);
        if (recognized) return kMethodCustom;
    }
    throw EUnrecognizedCompressionMethod(id);
}

TExpandEnd TModArchive::ExpandEntry(TStream& dest, TStream& source, const TEntryHeader& header,
                                    const std::string& methodId, int64_t outputLimit) {
    int64_t room = std::max<int64_t>(outputLimit, 0);
    return ExpandEntryWithin(dest, source, header, methodId, room);
}

// Takes what the entry wrote off room, so that the next call gets the remainder. The user's own
// method leaves room as it was.
TExpandEnd TModArchive::ExpandEntryWithin(TStream& dest, TStream& source, const TEntryHeader& header,
                                          const std::string& methodId, int64_t& room) {
    if (header.Locked > 0 && Key == 0) throw EInvalidKey();
    int32_t checksum = 0;
    if (header.MethodNumber == kMethodCustom) {
        if (OnExpand)
            OnExpand(dest, source, header.CompressedSize, header.ExpandedSize, methodId, checksum);
    } else {
        try {
            checksum = coder_.RunCoder(*this, dest, source, header.Locked == 2, header.MethodNumber,
                                       header.ExpandedSize, header.CompressedSize, room);
        } catch (const ELZHBadDecodeTable&) {
            // With a locked entry, a broken decode table is reported as a wrong key, like a
            // checksum that fails below; otherwise the first exception passes on unchanged.
            if (header.Locked > 0) throw EInvalidKey();
            throw;
        }
        // The output is cut short here, so its checksum would say nothing and is not compared.
        if (coder_.LimitReached()) {
            room = 0;
            return TExpandEnd::LimitReached;
        }
        room = coder_.OutputRoom();
    }
    if (checksum == header.Checksum) return TExpandEnd::Complete;
    // A stored entry with a checksum field of 0 is accepted whatever its bytes add up to.
    if (header.Checksum == 0 && header.MethodNumber == 0) return TExpandEnd::Complete;
    if (header.Locked <= 0) throw EBadChecksum();
    // A locked entry may hold its checksum with the key added, wrapping: key 5 and checksum 100
    // match a field of 105.
    if (AddWrapping(Key, checksum) == header.Checksum) return TExpandEnd::Complete;
    throw EInvalidKey();
}

}  // namespace gta3
