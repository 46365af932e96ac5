#include "TextureInjection.h"

#include <charconv>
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

std::string Describe(const std::exception& error) {
    const auto* own = dynamic_cast<const Exception*>(&error);
    return std::string(own ? own->ClassName() : "Error") + ": " + error.what();
}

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

// The part of the record's handling after the checks: overwrite `count`
// bytes at `position`, putting the old bytes back (read into `old`) if the
// write fails. Gives the suffix for the record's line.
std::string WriteTexture(TStream& target, int64_t position, const std::vector<uint8_t>& bytes,
                         std::vector<uint8_t>& old) {
    const auto count = static_cast<int64_t>(bytes.size());
    if (old.size() < bytes.size()) old.resize(bytes.size());
    try {
        if (target.ReadAt(position, old.data(), count) != count) throw EReadError("Stream read error");
    } catch (const std::exception& error) {
        return " - not written: the old bytes could not be read (" + Describe(error) + ")";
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
            return " - write failed (" + Describe(writeError) + "), texture restored";
        } catch (const std::exception& restoreError) {
            return " - write failed (" + Describe(writeError) + "), restoring the texture failed too (" +
                   Describe(restoreError) + ")";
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

    // The header as the game file holds it now (an earlier record may have
    // replaced it); bytes beyond the end of the file read as zero.
    const int headerLength = bits == 8 ? kPalettedHeaderLength : kPlainHeaderLength;
    uint8_t header[kPalettedHeaderLength];
    ReadZeroPadded(context.Target, position, header, headerLength);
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
    context.Log.AppendToLastLogLine(WriteTexture(context.Target, position, modStream.Kept(), context.Buffers.OldBytes));
}

}  // namespace gta3
