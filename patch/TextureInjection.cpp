#include "TextureInjection.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "ByteOrder.h"
#include "LimitedMemoryStream.h"
#include "Exception.h"
#include "FixedFields.h"
#include "MessageTemplate.h"
#include "TextCompare.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The end of the IMG entry numbered `dirId` (its Pos), or -1 if none has it.
int64_t EntryEnd(TTypedTable<TEntryRow>& rows, int32_t dirId) {
    TRecordTable& entries = rows.Table();
    // Entries are held in directory order, Pos counting from 1.
    if (dirId >= 1 && dirId <= entries.RecordTotal()) {
        entries.GoToIndex(dirId - 1);
        const TEntryRow entry = rows.Current();
        if (entry.Pos == dirId) return entry.End();
    }
    for (entries.GoFirst(); !entries.AtEnd(); entries.GoNext()) {
        const TEntryRow entry = rows.Current();
        if (entry.Pos == dirId) return entry.End();
    }
    return -1;
}

constexpr const char* kPastEndOfFileLine = "--> Skipping: write would run past the end of the file: %1/%2";

// Where the texture's pixel data ends, for the kinds whose data length the
// index reads (8-, 16- and 32-bit, one level, uncompressed).
std::optional<int64_t> MeasuredEnd(const TTextureRow& texture) {
    const int32_t kindBits = texture.Raster ? texture.Raster->Bits : 0;
    if (kindBits != 8 && kindBits != 16 && kindBits != 32) return std::nullopt;
    const int headerLength = kindBits == 8 ? kPalettedHeaderLength : kPlainHeaderLength;
    return texture.FPos + headerLength + texture.Raster->Size;
}

// The texture at `position` as the game file holds it now (an earlier record
// may have replaced it), read into `bytes`: its header of `headerLength`
// bytes (those beyond the end of the file as zero) and, in the same read, up
// to `likelyLength` bytes (where the index found its end), which are mostly
// the very bytes a failed write must put back. Gives how many bytes from
// `position` `bytes` holds as the file has them.
int64_t ReadTexture(TStream& target, int64_t position, int headerLength, int64_t likelyLength,
                    std::vector<uint8_t>& bytes) {
    constexpr int64_t kReadAheadLimit = 4 << 20;
    const int64_t wanted = std::max<int64_t>(headerLength, likelyLength <= kReadAheadLimit ? likelyLength : 0);
    if (static_cast<int64_t>(bytes.size()) < wanted) bytes.resize(static_cast<size_t>(wanted));
    int64_t held = 0;
    try {
        held = std::clamp<int64_t>(target.ReadAt(position, bytes.data(), wanted), 0, wanted);
    } catch (const std::exception&) {
        // Only a read of the header alone tells whether its bytes fail (which
        // ends the run); the rest is read again before writing.
        return ReadZeroPadded(target, position, bytes.data(), headerLength);
    }
    if (held < headerLength) std::memset(bytes.data() + held, 0, static_cast<size_t>(headerLength - held));
    return held;
}

// A skipped record's line is its words (a template whose arguments end it)
// filled with what it names.
TCheckedRecord Skipped(TRecordKind kind, const char* words, std::initializer_list<TTemplateArg> args) {
    TCheckedRecord record;
    record.SkipLine = FillTemplate(words, args);
    record.SkipKind = kind;
    record.Subject = FillTemplate(args.size() == 1 ? "%1" : "%1/%2", args);
    return record;
}

}  // namespace

void TInjectionBuffers::PrepareReplacement(int64_t size) {
    if (size <= 0 || static_cast<size_t>(size) <= Replacement.Capacity()) return;
    std::vector<uint8_t> spare = TakeSpare(static_cast<size_t>(size));
    if (spare.capacity() > 0) Keep(Replacement.ExchangeMemory(std::move(spare)));
}

void TInjectionBuffers::PrepareOldBytes(int64_t size) {
    if (size <= 0 || static_cast<size_t>(size) <= OldBytes.capacity()) return;
    std::vector<uint8_t> spare = TakeSpare(static_cast<size_t>(size));
    if (spare.capacity() == 0) return;
    std::swap(OldBytes, spare);
    Keep(std::move(spare));
}

void TInjectionBuffers::Recycle(std::vector<uint8_t>&& newBytes, std::vector<uint8_t>&& oldBytes) {
    Keep(std::move(newBytes));
    Keep(std::move(oldBytes));
}

void TInjectionBuffers::Keep(std::vector<uint8_t>&& memory) {
    const size_t room = memory.capacity();
    if (room == 0 || spareBytes_ + room > kSpareLimit) return;
    // Its length stays: the old bytes' buffer is read into as far as it is
    // long, and clearing it first would write every byte twice.
    spares_.push_back(std::move(memory));
    spareBytes_ += room;
}

std::vector<uint8_t> TInjectionBuffers::TakeSpare(size_t size) {
    size_t best = spares_.size();
    for (size_t i = 0; i < spares_.size(); ++i)
        if (spares_[i].capacity() >= size && (best == spares_.size() || spares_[i].capacity() < spares_[best].capacity()))
            best = i;
    if (best == spares_.size()) return {};
    std::vector<uint8_t> spare = std::move(spares_[best]);
    spares_[best] = std::move(spares_.back());
    spares_.pop_back();
    spareBytes_ -= spare.capacity();
    return spare;
}

TWriteResult WriteTexture(TStream& target, const TPlannedWrite& write) {
    if (!write.ReadFailure.empty()) return {write.ReadFailure};
    if (write.AlreadyInPlace) return {" - OK!", true};
    const auto count = static_cast<int64_t>(write.NewBytes.size());
    auto writeAll = [&](const uint8_t* data) {
        if (target.WriteAt(write.Position, data, count) != count) throw EWriteError("Stream write error");
    };
    try {
        writeAll(write.NewBytes.data());
        return {" - OK!", true};
    } catch (const std::exception& writeError) {
        try {
            writeAll(write.OldBytes.data());
            return {" - write failed (" + DescribeError(writeError) + "), texture restored"};
        } catch (const std::exception& restoreError) {
            return {" - write failed (" + DescribeError(writeError) + "), restoring the texture failed too (" +
                    DescribeError(restoreError) + ")"};
        }
    }
}

TCheckedRecord CheckTexture(const TInjectionContext& context, const TPlacedEntries* placed) {
    const TManifestRow record = context.Tables.ManifestRows.Current();
    const std::string& txdName = record.TXDname;
    const std::string& imageName = record.ImageName;
    const std::string& arcName = record.ArcName;
    const int32_t bits = record.Bits;

    if (!context.Tables.TextureTable.FindRecord("Kombi", txdName + "." + imageName, true))
        return Skipped(TRecordKind::TextureNotFound, "--> Skipping:  not found : %1/%2", {txdName, imageName});
    const TTextureRow texture = context.Tables.TextureRows.Current();

    const std::string entry = UpperEntryName(arcName);
    // Where this entry may be in place already, only the header is read.
    const TPlacedEntries::TPlaced* inPlace = placed ? placed->Find(texture.FPos) : nullptr;
    if (inPlace && inPlace->Entry != entry) inPlace = nullptr;
    const bool maybePlaced = inPlace != nullptr;
    const int64_t likelyLength = maybePlaced ? 0 : texture.SizeBytes;
    const int headerLength = bits == 8 ? kPalettedHeaderLength : kPlainHeaderLength;
    context.Buffers.PrepareOldBytes(std::max<int64_t>(headerLength, likelyLength));
    std::vector<uint8_t>& current = context.Buffers.OldBytes;
    const int64_t held = ReadTexture(context.Target, texture.FPos, headerLength, likelyLength, current);
    const uint8_t* header = current.data();
    const std::string foundName = FixedText(header + kTextureNameOffset, kTextureNameSize);
    const int32_t dataLength = ReadLE32(header + headerLength - 4);
    const int32_t expectedSize = Wrap32(int64_t{dataLength} + headerLength);

    if (LowerAscii(foundName) != LowerAscii(imageName))
        return Skipped(TRecordKind::NamesDiffer, "--> Skipping : Names do not match: %1/%2",
                       {LowerAscii(foundName), imageName});

    const std::string names[] = {LowerAscii(txdName), LowerAscii(foundName)};
    auto skip = [&](TRecordKind kind, const char* template_) { return Skipped(kind, template_, {names[0], names[1]}); };

    // The bytes placed passed the size checks and the data-length word
    // check for this header when they were checked.
    if (inPlace && (inPlace->HeaderLength != headerLength || inPlace->Length != expectedSize)) inPlace = nullptr;
    TLimitedMemoryStream& modStream = context.Buffers.Replacement;
    if (!inPlace) {
        // The expansion stops one byte past what the record can use: past
        // ExpectedSize (a negative one can use nothing, so it stops at the
        // first byte), or past what the file holds from the texture on.
        const int64_t room = std::max<int64_t>(context.TargetSize - texture.FPos, 0);
        const int64_t usable = std::min<int64_t>(std::max<int32_t>(expectedSize, 0), room);
        context.Buffers.PrepareReplacement(usable);
        modStream.Reset(usable + 1, usable);
        TExpandEnd end = TExpandEnd::Complete;
        try {
            // LimitReached: stopped early, the replacement is longer than the record can use.
            end = context.Archive.ExpandEntryToStream(context.Mod, modStream, arcName, modStream.Limit());
        } catch (const std::exception&) {
            return Skipped(TRecordKind::DamagedReplacement, "--> Skipping: Compression error at image %1", {imageName});
        }
        if (end == TExpandEnd::LimitReached && modStream.Size() <= expectedSize)
            return skip(TRecordKind::PastFileEnd, kPastEndOfFileLine);  // more than the file holds from the texture on
        if (modStream.Size() != expectedSize)
            return Skipped(TRecordKind::SizesDiffer, "--> Skipping: Sizes do not match: %1/%2",
                           {expectedSize, modStream.Size()});
    }

    const int64_t end = texture.FPos + expectedSize;
    if (end > context.TargetSize) return skip(TRecordKind::PastFileEnd, kPastEndOfFileLine);
    if (!context.IsLoneTxd && end > EntryEnd(context.Tables.EntryRows, texture.DirID))
        return skip(TRecordKind::PastEntryEnd, "--> Skipping: write would run past the end of the IMG entry: %1/%2");
    if (const std::optional<int64_t> measuredEnd = MeasuredEnd(texture); measuredEnd && end > *measuredEnd)
        return skip(TRecordKind::PastTextureEnd, "--> Skipping: write would run past the end of the texture: %1/%2");

    TCheckedRecord checked;
    TPlannedWrite& write = checked.Write.emplace();
    write.Line = FillTemplate("Check OK, Injecting %1/%2 ", {names[0], names[1]});
    write.TxdName = names[0];
    write.TextureName = names[1];
    write.Entry = entry;
    write.Position = texture.FPos;
    write.HeaderLength = headerLength;
    write.Length = expectedSize;
    if (inPlace) {
        write.AlreadyInPlace = true;
        write.PlacedBy = inPlace->Write;
        return checked;
    }

    const std::vector<uint8_t>& replacement = modStream.Data();
    if (static_cast<int64_t>(replacement.size()) >= headerLength &&
        ReadLE32(replacement.data() + headerLength - 4) != dataLength)
        return skip(TRecordKind::DataLengthDiffers,
                    "--> Skipping: the replacement's data length is not the texture's: %1/%2");

    // Both byte strings change hands rather than being copied: the buffers
    // take memory afresh for the next record.
    const auto count = static_cast<int64_t>(replacement.size());
    write.NewBytes = modStream.TakeData();
    // The old bytes: mostly held from the header's read already.
    if (count <= held) {
        write.OldBytes = std::move(current);
        current.clear();
        write.OldBytes.resize(static_cast<size_t>(count));
    } else {
        write.OldBytes.resize(static_cast<size_t>(count));
        try {
            if (context.Target.ReadAt(texture.FPos, write.OldBytes.data(), count) != count)
                throw EReadError("Stream read error");
        } catch (const std::exception& error) {
            write.ReadFailure = " - not written: the old bytes could not be read (" + DescribeError(error) + ")";
        }
    }
    return checked;
}

TInjectionOutcome InjectTexture(const TInjectionContext& context) {
    const TCheckedRecord checked = CheckTexture(context);
    if (!checked.Write) {
        context.Log.AddLogLine(checked.SkipLine);
        return TInjectionOutcome::Skipped;
    }
    context.Log.AddLogLine(checked.Write->Line);
    const TWriteResult result = WriteTexture(context.Target, *checked.Write);
    context.Log.AppendToLastLogLine(result.Suffix);
    return result.Written ? TInjectionOutcome::Written : TInjectionOutcome::WriteFailed;
}

const TPlacedEntries::TPlaced* TPlacedEntries::Find(int64_t position) const {
    const auto found = placed_.find(position);
    return found == placed_.end() ? nullptr : &found->second;
}

void TPlacedEntries::Place(int64_t position, const TPlaced& placed) {
    const int64_t end = position + std::max<int64_t>(placed.Length, 0);
    // Being disjoint, only the one starting before `position` can reach into it from before.
    auto first = placed_.lower_bound(position);
    if (first != placed_.begin()) {
        const auto before = std::prev(first);
        if (before->first + before->second.Length > position) first = before;
    }
    auto last = first;
    while (last != placed_.end() && (last->first < end || last->first == position)) ++last;
    placed_.erase(first, last);
    placed_.emplace(position, placed);
}

void TPlacedEntries::Forget(int64_t position, uint64_t write) {
    const auto found = placed_.find(position);
    if (found != placed_.end() && found->second.Write == write) placed_.erase(found);
}

int64_t TPlannedView::Read(void* buffer, int64_t count) {
    const int64_t n = ReadAt(position_, buffer, count);
    position_ += n;
    return n;
}

int64_t TPlannedView::Seek(int64_t offset, TSeekOrigin origin) {
    return MovePosition(position_, offset, origin);
}

int64_t TPlannedView::ReadAt(int64_t position, void* buffer, int64_t count) {
    const int64_t n = target_.ReadAt(position, buffer, count);
    auto* out = static_cast<uint8_t*>(buffer);
    // In the order they will be written: a later write wins.
    for (const TPlannedWrite* write : writes_) {
        if (!write->ReadFailure.empty()) continue;
        const int64_t from = std::max(position, write->Position);
        const int64_t to = std::min(position + n, write->Position + static_cast<int64_t>(write->NewBytes.size()));
        if (from < to)
            std::memcpy(out + (from - position), write->NewBytes.data() + (from - write->Position),
                        static_cast<size_t>(to - from));
    }
    return n;
}

}  // namespace gta3
