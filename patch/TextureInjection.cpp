#include "TextureInjection.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "CappedMemoryStream.h"
#include "Exception.h"
#include "MessageTemplate.h"
#include "TextCompare.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The end of the IMG entry numbered `dirId` (its Pos), or -1 if none has it.
int64_t EntryEnd(TRecordTable& entries, int32_t dirId) {
    auto endOfCurrent = [&] {
        const std::string size = entries.FieldNamed("Size").AsText();
        int64_t length = 0;
        std::from_chars(size.data(), size.data() + size.size(), length);
        return entries.FieldNamed("FPos").AsLargeInt() + length;
    };
    // Entries are held in directory order, Pos counting from 1.
    if (dirId >= 1 && dirId <= entries.RecordTotal()) {
        entries.GoToIndex(dirId - 1);
        if (entries.FieldNamed("Pos").AsInteger() == dirId) return endOfCurrent();
    }
    for (entries.GoFirst(); !entries.AtEnd(); entries.GoNext())
        if (entries.FieldNamed("Pos").AsInteger() == dirId) return endOfCurrent();
    return -1;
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

// The part of the record's handling after the checks: overwrite `count`
// bytes at `position`, putting the old bytes back if the write fails. `old`
// holds the first `held` of them already; the rest are read first. Gives the
// suffix for the record's line.
std::string WriteTexture(TStream& target, int64_t position, const std::vector<uint8_t>& bytes,
                         std::vector<uint8_t>& old, int64_t held) {
    const auto count = static_cast<int64_t>(bytes.size());
    if (count > held) {
        if (old.size() < bytes.size()) old.resize(bytes.size());
        try {
            if (target.ReadAt(position, old.data(), count) != count) throw EReadError("Stream read error");
        } catch (const std::exception& error) {
            return " - not written: the old bytes could not be read (" + DescribeError(error) + ")";
        }
    }
    auto writeAll = [&](const uint8_t* data) {
        if (target.WriteAt(position, data, count) != count) throw EWriteError("Stream write error");
    };
    try {
        writeAll(bytes.data());
        return " - OK!";
    } catch (const std::exception& writeError) {
        try {
            writeAll(old.data());
            return " - write failed (" + DescribeError(writeError) + "), texture restored";
        } catch (const std::exception& restoreError) {
            return " - write failed (" + DescribeError(writeError) + "), restoring the texture failed too (" +
                   DescribeError(restoreError) + ")";
        }
    }
}

}  // namespace

void InjectTexture(const TInjectionContext& context) {
    TRecordTable& manifest = context.Tables.ManifestTable;
    TRecordTable& textures = context.Tables.TextureTable;
    const std::string txdName = manifest.FieldNamed("TXDname").AsText();
    const std::string imageName = manifest.FieldNamed("ImageName").AsText();
    const std::string arcName = manifest.FieldNamed("ArcName").AsText();
    const int32_t bits = manifest.FieldNamed("Bits").AsInteger();

    if (!textures.FindRecord("Kombi", txdName + "." + imageName, true)) {
        context.Log.AddLogLine(FillTemplate("--> Skipping:  not found : %1/%2", {txdName, imageName}));
        return;
    }
    const int64_t position = textures.FieldNamed("FPos").AsLargeInt();
    const int32_t dirId = textures.FieldNamed("DirID").AsInteger();

    const int headerLength = bits == 8 ? kPalettedHeaderLength : kPlainHeaderLength;
    std::vector<uint8_t>& current = context.Buffers.OldBytes;
    const int64_t held = ReadTexture(context.Target, position, headerLength,
                                     textures.FieldNamed("SizeBytes").AsInteger(), current);
    const uint8_t* header = current.data();
    const std::string foundName = FixedText(header + kTextureNameOffset, kTextureNameSize);
    const int32_t expectedSize = Wrap32(int64_t{ReadLE32(header + headerLength - 4)} + headerLength);

    if (LowerAscii(foundName) != LowerAscii(imageName)) {
        context.Log.AddLogLine(
            FillTemplate("--> Skipping : Names do not match: %1/%2", {LowerAscii(foundName), imageName}));
        return;
    }

    TCappedMemoryStream& modStream = context.Buffers.Replacement;
    modStream.Reset(expectedSize);
    try {
        context.Archive.ExpandEntryToStream(context.ModFileName, modStream, arcName);
    } catch (const std::exception&) {
        context.Log.AddLogLine(FillTemplate("--> Skipping: Compression error at image %1", {imageName}));
        return;
    }
    if (modStream.Size() != expectedSize) {
        context.Log.AddLogLine(
            FillTemplate("--> Skipping: Sizes do not match: %1/%2", {expectedSize, modStream.Size()}));
        return;
    }

    const std::string names[] = {LowerAscii(txdName), LowerAscii(foundName)};
    const int64_t end = position + expectedSize;
    if (end > context.TargetSize) {
        context.Log.AddLogLine(
            FillTemplate("--> Skipping: write would run past the end of the file: %1/%2", {names[0], names[1]}));
        return;
    }
    if (!context.IsLoneTxd && end > EntryEnd(context.Tables.EntryTable, dirId)) {
        context.Log.AddLogLine(FillTemplate("--> Skipping: write would run past the end of the IMG entry: %1/%2",
                                            {names[0], names[1]}));
        return;
    }

    context.Log.AddLogLine(FillTemplate("Check OK, Injecting %1/%2 ", {names[0], names[1]}));
    context.Log.AppendToLastLogLine(WriteTexture(context.Target, position, modStream.Kept(), current, held));
}

}  // namespace gta3
