#include "ModArchive.h"

#include <cstring>

#include "ByteOrder.h"
#include "MethodTable.h"

namespace gta3 {

namespace {

constexpr uint8_t kMagic[5] = {'S', 'P', 'I', 'S', 0x1A};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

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
    targetPath_ = (!path.empty() && path.back() != '\\') ? path + '\\' : path;
}

void TModArchive::ExpandEntryToStream(const std::string& path, TStream& dest,
                                      const std::string& name) {
    TFileStream file(path, TFileMode::ReadExclusive);
    const TWalkPlan& plan = PlanFor(file);
    const auto found = plan.stepsByName.find(UpperEntryName(name));
    if (found == plan.stepsByName.end()) return;

    // Positional reads: going to an entry costs no system call of its own.
    TReadCursor source(file);
    const std::string& methodId = plan.archiveHeader.MethodId;
    for (const size_t index : found->second) {
        const TWalkStep& step = plan.steps[index];
        source.SetPosition(step.dataPos);
        ExpandEntry(dest, source, step.header, methodId);
        if (source.Position() == step.nextPos) continue;

        // The expansion left the file elsewhere than the plain walk goes on:
        // walk for real from there, with the visits made so far.
        TWalkGuard guard;
        for (size_t i = 0; i <= index; ++i) guard.Admit(plan.steps[i].headerPos, plan.steps[i].sumBefore);
        WalkFrom(source, AddWrapping(step.sumBefore, step.header.ExpandedSize), guard,
                 plan.archiveHeader.TotalExpandedSize,
                 [&](const TEntryHeader& header, const std::string& entryName) {
                     if (!SameEntryName(entryName, name)) return false;
                     ExpandEntry(dest, source, header, methodId);
                     return true;
                 });
        return;
    }
}

bool TModArchive::HasEntry(const std::string& path, const std::string& name) {
    TFileStream file(path, TFileMode::ReadDenyWrite);
    return PlanFor(file).stepsByName.contains(UpperEntryName(name));
}

const TModArchive::TWalkPlan& TModArchive::PlanFor(TFileStream& file) {
    const TFileStream::TIdentity& identity = file.Identity();
    if (plan_ && plan_->file == identity) {
        // As reading the header again would: a method id that is not one of
        // the five is put to OnRecognize each time.
        if (plan_->wholeHeader) MethodFromId(plan_->archiveHeader.MethodId);
        return *plan_;
    }
    TWalkPlan plan;
    plan.file = identity;
    plan.archiveHeader = ReadArchiveHeader(file);
    plan.wholeHeader = file.Position() != 0;  // else the file was too short for one

    // Entry headers are small and close together: read them through a window.
    constexpr int64_t kWindowSize = 32 * 1024;
    TReadCursor source(file, file.Position(), kWindowSize);
    int32_t sum = 0;
    WalkEntries(source, plan.archiveHeader.TotalExpandedSize,
                [&](const TEntryHeader& header, const std::string& entryName) {
                    TWalkStep step;
                    step.dataPos = source.Position();
                    step.headerPos = step.dataPos - kEntryHeaderSize - header.NameLength;
                    step.sumBefore = sum;
                    step.header = header;
                    source.Seek(header.CompressedSize, TSeekOrigin::Current);
                    step.nextPos = source.Position();
                    sum = AddWrapping(sum, header.ExpandedSize);
                    plan.stepsByName[UpperEntryName(entryName)].push_back(plan.steps.size());
                    plan.steps.push_back(step);
                    return true;
                });
    plan_ = std::move(plan);
    return *plan_;
}

void TModArchive::WalkEntries(TStream& source, int32_t totalExpandedSize,
                              const TEntryVisitor& visit) {
    TWalkGuard guard;
    WalkFrom(source, 0, guard, totalExpandedSize, visit);
}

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
                           const TEntryVisitor& visit) {
    for (;;) {
        if (!guard.Admit(source.Position(), sum)) break;
        TEntryHeader header;
        std::string entryName;
        if (!ReadEntryHeader(source, header, entryName)) break;
        if (sum >= totalExpandedSize) break;
        if (!visit(header, entryName)) source.Seek(header.CompressedSize, TSeekOrigin::Current);
        sum = AddWrapping(sum, header.ExpandedSize);
    }
}

TArchiveHeader TModArchive::ReadArchiveHeader(TStream& source) {
    TArchiveHeader header;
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
    MethodFromId(header.MethodId);
    return header;
}

bool TModArchive::ReadEntryHeader(TStream& source, TEntryHeader& header, std::string& name) {
    uint8_t raw[kEntryHeaderSize];
    if (source.Read(raw, kEntryHeaderSize) != kEntryHeaderSize) return false;
    header.NameLength = ReadLE16(raw);
    header.ExpandedSize = ReadLE32(raw + 8);
    header.CompressedSize = ReadLE32(raw + 12);
    header.MethodNumber = raw[16];
    header.Checksum = ReadLE32(raw + 17);
    header.Locked = ReadLE32(raw + 21);
    if (header.NameLength < 0) return false;
    name.assign(static_cast<size_t>(header.NameLength), '\0');
    return source.Read(name.data(), header.NameLength) == header.NameLength;
}

int TModArchive::MethodFromId(const std::string& id) {
    if (const TMethod* method = MethodById(id)) return method->Number;
    if (OnRecognize) {
        bool recognized = false;
        OnRecognize(id, recognized);
        if (recognized) return kMethodCustom;
    }
    throw EUnrecognizedCompressionMethod(id);
}

void TModArchive::ExpandEntry(TStream& dest, TStream& source, const TEntryHeader& header,
                              const std::string& methodId) {
    if (header.Locked > 0 && Key == 0) throw EInvalidKey();
    int32_t checksum = 0;
    if (header.MethodNumber == kMethodCustom) {
        if (OnExpand)
            OnExpand(dest, source, header.CompressedSize, header.ExpandedSize, methodId, checksum);
    } else {
        try {
            checksum = coder_.RunCoder(*this, dest, source, header.Locked == 2, header.MethodNumber,
                                       header.ExpandedSize, header.CompressedSize);
        } catch (const ELZHBadDecodeTable&) {
            if (header.Locked > 0) throw EInvalidKey();
            throw;
        }
    }
    if (checksum == header.Checksum) return;
    if (header.Checksum == 0 && header.MethodNumber == 0) return;
    if (header.Locked <= 0) throw EBadChecksum();
    if (AddWrapping(Key, checksum) == header.Checksum) return;
    throw EInvalidKey();
}

}  // namespace gta3
