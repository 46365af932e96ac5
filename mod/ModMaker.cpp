#include "ModMaker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "ByteOrder.h"
#include "Exception.h"
#include "FixedFields.h"
#include "GameFileSearch.h"
#include "GameFolder.h"
#include "ImgDirectoryIndex.h"
#include "Manifest.h"
#include "MethodTable.h"
#include "ModArchiveWriter.h"
#include "OutputFile.h"
#include "OutputPlace.h"
#include "TypedTables.h"
#include "TextCompare.h"
#include "TextureIndex.h"
#include "TxdLayout.h"
#include "Paths.h"

namespace gta3 {

namespace {

namespace fs = std::filesystem;

constexpr size_t kShortTextChars = kShortTextSize - 1;  // 40
constexpr int64_t kCompareBlock = 1 << 16;

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && LowerAscii(text.substr(text.size() - suffix.size())) == suffix;
}

// Every regular file under `dir`, by its relative path in lower case. The
// undo journals of runs applied to the folder are no part of the game. A
// FIFO, device or socket there is refused rather than read or passed over.
//
// A file reached through a link whose target lies outside `dir` is no part of
// the game either: it is refused, as a game run refuses it.
std::map<std::string, std::string> FilesUnder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    const fs::path real = fs::canonical(dir);
    const auto outside = [&](const fs::path& path) {
        std::error_code error;
        const fs::path target = fs::canonical(path, error);
        if (error) return false;  // not there: told when it is opened
        const auto [end, at] = std::mismatch(real.begin(), real.end(), target.begin(), target.end());
        return end != real.end();
    };
    for (auto item = fs::recursive_directory_iterator(dir); item != fs::recursive_directory_iterator(); ++item) {
        if (item->is_directory() && LowerAscii(item->path().filename().string()) == kJournalFolder) {
            item.disable_recursion_pending();
            continue;
        }
        if (item->exists() && !item->is_regular_file() && !item->is_directory())
            throw EFOpenError("Cannot open file \"" + item->path().string() + "\". It is not a regular file",
                              TOpenFailure::NotRegularFile);
        if (!item->is_regular_file()) continue;
        if (item->is_symlink() && outside(item->path()))
            throw EFOpenError("Cannot open file \"" + item->path().string() + "\": it leads outside the game folder",
                              TOpenFailure::Outside);
        const std::string relative = fs::relative(item->path(), dir).generic_string();
        files.emplace(LowerAscii(relative), relative);
    }
    return files;
}

// The patcher's file layer takes "\" or "/"; its index names the lone TXD's
// entry by what follows the last "\", so host paths go in the Windows way.
std::string IndexName(const fs::path& path) { return WindowsName(path.string()); }

bool SameBytes(TStream& a, int64_t aPos, TStream& b, int64_t bPos, int64_t count) {
    std::vector<uint8_t> x(static_cast<size_t>(std::min(count, kCompareBlock)));
    std::vector<uint8_t> y(x.size());
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(count - done, kCompareBlock);
        const int64_t gotA = a.ReadAt(aPos + done, x.data(), n);
        const int64_t gotB = b.ReadAt(bPos + done, y.data(), n);
        if (gotA != gotB || std::memcmp(x.data(), y.data(), static_cast<size_t>(std::max<int64_t>(gotA, 0))) != 0)
            return false;
        if (gotA < n) return true;  // both end here
        done += n;
    }
    return true;
}

TBytes ReadRange(TStream& stream, int64_t position, int64_t count) {
    TBytes bytes(static_cast<size_t>(std::max<int64_t>(count, 0)));
    const int64_t got = stream.ReadAt(position, bytes.data(), count);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    return bytes;
}

// One texture as the index lists it, with the end of its whole chunk.
struct TTexture {
    std::string txd;   // the TXD entry's name as the directory holds it
    std::string name;  // as the texture header holds it
    int64_t fpos = 0;
    int32_t sizeBytes = 0;        // header + first level
    std::optional<int32_t> bits;  // none for a raster kind a record cannot name
    uint32_t rasterKind = 0;
    bool mipmapped = false;  // more than one level: the record carries the first
    int64_t chunkEnd = 0;    // just past the texture's chunk: mip levels and extension included
};

// Where the patch run's index loses its way in a TXD entry: from the end of
// the texture of this kind on, what it lists is not a texture.
struct TLostTrack {
    int64_t from = 0;
    std::string after;  // the texture's name
    uint32_t rasterKind = 0;
};

// A game file's textures by lookup key (TXD name "." texture name, lower case).
struct TIndexedGameFile {
    std::string targetPath;  // the file that holds the textures
    std::map<std::string, std::vector<TTexture>> textures;
    std::vector<TEntryRow> entries;  // of its directory (a lone TXD is one entry)
    std::map<int32_t, TLostTrack> lostTrack;  // by the TXD entry's Pos
};

// A raster kind the patch run's index does not walk but a record can still
// name: one of the three it walks (depth 8 paletted, 16 or 32; texture,
// uncompressed) with more than one mip level. Gives its depth.
std::optional<int32_t> MipmappedDepth(uint32_t rasterKind) {
    const uint32_t levels = (rasterKind >> 8) & 0xFF;
    const uint32_t oneLevel = (rasterKind & ~uint32_t{0xFF00}) | 0x100;
    if (levels < 2 || (oneLevel != kRasterPaletted8 && oneLevel != kRaster16 && oneLevel != kRaster32))
        return std::nullopt;
    return static_cast<int32_t>(rasterKind & 0xFF);
}

// For a mipmapped texture: the record's Bits and the length of its header
// and first level, read as the patch run reads them (the first level's data
// length at header length - 4). A length that leaves the texture's chunk
// leaves the texture without Bits.
void MeasureFirstLevel(TStream& file, TTexture& texture) {
    const std::optional<int32_t> depth = MipmappedDepth(texture.rasterKind);
    if (!depth) return;
    const int headerLength = *depth == 8 ? kPalettedHeaderLength : kPlainHeaderLength;
    uint8_t lengthBytes[4];
    ReadZeroPadded(file, texture.fpos + headerLength - 4, lengthBytes, 4);
    const int64_t dataLength = ReadLE32(lengthBytes);
    if (dataLength < 0 || dataLength > std::numeric_limits<int32_t>::max() - headerLength ||
        texture.fpos + headerLength + dataLength > texture.chunkEnd)
        return;
    texture.bits = depth;
    texture.sizeBytes = static_cast<int32_t>(headerLength + dataLength);
    texture.mipmapped = true;
}

TIndexedGameFile IndexGameFile(const fs::path& path) {
    TPatchTables tables;
    const TTextureFile target = IndexArchiveDirectory(IndexName(path), tables);
    IndexTextures(tables, target.Path);
    TIndexedGameFile indexed;
    indexed.targetPath = target.Path;

    std::map<int32_t, std::string> txdNames;
    TRecordTable& entries = tables.EntryTable;
    for (entries.GoFirst(); !entries.AtEnd(); entries.GoNext()) {
        indexed.entries.push_back(tables.EntryRows.Current());
        txdNames[indexed.entries.back().Pos] = indexed.entries.back().Name;
    }

    TFileStream file(target.Path, TFileMode::ReadDenyWrite);
    const int64_t fileSize = file.Size();
    // After a texture of a kind it does not walk (mipmapped ones included)
    // the index reads on from inside its data; what it lists after that in
    // the same TXD is not a texture.
    TRecordTable& textures = tables.TextureTable;
    for (textures.GoFirst(); !textures.AtEnd(); textures.GoNext()) {
        const TTextureRow row = tables.TextureRows.Current();
        const int32_t dirId = row.DirID;
        if (indexed.lostTrack.contains(dirId)) continue;
        TTexture texture;
        texture.txd = txdNames[dirId];
        texture.name = row.Name;
        texture.fpos = row.FPos;
        texture.sizeBytes = row.SizeBytes;
        if (row.Raster) texture.bits = row.Raster->Bits;
        uint8_t header[kTextureHeaderSize];
        ReadZeroPadded(file, texture.fpos, header, sizeof header);
        texture.rasterKind = ReadLEU32(header + kTextureRasterKindOffset);
        const int64_t chunkSize = ReadLEU32(header + 4);
        texture.chunkEnd = std::min(fileSize, texture.fpos + 12 + chunkSize);
        if (!texture.bits) {
            indexed.lostTrack[dirId] = {texture.chunkEnd, texture.name, texture.rasterKind};
            MeasureFirstLevel(file, texture);
        }
        indexed.textures[LowerAscii(texture.txd + "." + texture.name)].push_back(texture);
    }
    return indexed;
}

std::string KindText(uint32_t rasterKind) {
    const unsigned depth = rasterKind & 0xFF;
    if (depth == 4) return "4-bit paletted";
    char text[32];
    std::snprintf(text, sizeof text, "raster kind 0x%X", rasterKind);
    return text;
}

// Compares one game file pair and adds its records and what cannot travel.
class TGameFileComparer {
public:
    TGameFileComparer(std::string gameFile, std::vector<TModRecord>& records, TMakeResult& result)
        : gameFile_(std::move(gameFile)), records_(records), result_(result) {}

    void Compare(const fs::path& original, const fs::path& edited) {
        if (gameFile_.size() > kShortTextChars) {
            if (!SameFiles(original, edited)) Report("changed, but its name is longer than a manifest's 40 characters");
            return;
        }
        const TIndexedGameFile before = IndexGameFile(original);
        const TIndexedGameFile after = IndexGameFile(edited);
        TFileStream a(before.targetPath, TFileMode::ReadDenyWrite);
        TFileStream b(after.targetPath, TFileMode::ReadDenyWrite);

        std::vector<std::pair<int64_t, int64_t>> covered;
        for (const auto& [key, textures] : before.textures) {
            const auto found = after.textures.find(key);
            if (found == after.textures.end()) {
                Report(Describe(textures.front()) + ": texture removed");
                continue;
            }
            if (textures.size() != 1 || found->second.size() != 1) {
                CompareDuplicates(a, b, textures, found->second, covered);
                continue;
            }
            CompareTexture(a, b, textures.front(), found->second.front(), covered);
        }
        for (const auto& [key, textures] : after.textures)
            if (!before.textures.contains(key)) Report(Describe(textures.front()) + ": texture added");

        if (!IsLoneTxd() && !SameFiles(original, edited))
            Report(original.filename().string() + ": directory changed (entries added, removed, moved or resized)");
        CompareOutsideTextures(a, b, before, covered);
    }

private:
    bool IsLoneTxd() const { return EndsWithIgnoringCase(gameFile_, ".txd"); }

    std::string Describe(const TTexture& t) const { return t.txd + "/" + t.name; }

    void Report(const std::string& what) { result_.Untravelled.push_back({gameFile_, what}); }

    static bool SameFiles(const fs::path& x, const fs::path& y) {
        TFileStream a(x.string(), TFileMode::ReadDenyWrite);
        TFileStream b(y.string(), TFileMode::ReadDenyWrite);
        return a.Size() == b.Size() && SameBytes(a, 0, b, 0, a.Size());
    }

    void CompareDuplicates(TStream& a, TStream& b, const std::vector<TTexture>& before,
                           const std::vector<TTexture>& after, std::vector<std::pair<int64_t, int64_t>>& covered) {
        // The patch run finds only the first texture of a name; the others
        // cannot be addressed.
        bool changed = before.size() != after.size();
        for (size_t i = 0; i < before.size() && !changed; ++i) {
            const TTexture& x = before[i];
            const TTexture& y = after[i];
            changed = x.chunkEnd - x.fpos != y.chunkEnd - y.fpos ||
                      !SameBytes(a, x.fpos, b, y.fpos, x.chunkEnd - x.fpos);
            if (!changed && x.fpos == y.fpos) covered.push_back({x.fpos, x.chunkEnd});
        }
        if (changed) Report(Describe(before.front()) + ": changed, but its TXD holds more than one texture of that name");
    }

    void CompareTexture(TStream& a, TStream& b, const TTexture& x, const TTexture& y,
                        std::vector<std::pair<int64_t, int64_t>>& covered) {
        if (x.fpos == y.fpos && x.chunkEnd == y.chunkEnd) covered.push_back({x.fpos, x.chunkEnd});
        const int64_t xLength = x.chunkEnd - x.fpos;
        if (xLength == y.chunkEnd - y.fpos && SameBytes(a, x.fpos, b, y.fpos, xLength)) return;

        if (!x.bits || !y.bits) {
            Report(Describe(x) + ": changed, but a record cannot carry a texture of " +
                   KindText(!x.bits ? x.rasterKind : y.rasterKind));
            return;
        }
        if (x.sizeBytes != y.sizeBytes) {
            Report(Describe(x) + ": size changed from " + std::to_string(x.sizeBytes) + " to " +
                   std::to_string(y.sizeBytes) + " bytes");
            return;
        }
        // The record writes the header over the original's later levels: a
        // header describing other levels (another count, depth or chunk
        // length) would not fit them.
        if ((x.mipmapped || y.mipmapped) && x.rasterKind != y.rasterKind) {
            Report(Describe(x) + ": changed, but its " + KindText(x.rasterKind) + " became " + KindText(y.rasterKind) +
                   "; a record carries the first level only");
            return;
        }
        const int64_t tail = x.chunkEnd - x.fpos - x.sizeBytes;
        const int64_t editedTail = y.chunkEnd - y.fpos - y.sizeBytes;
        if (tail != editedTail) {
            Report(Describe(x) + ": what follows its first level changed length from " + std::to_string(tail) +
                   " to " + std::to_string(editedTail) + " bytes; a record carries the first level only");
            return;
        }
        if (!SameBytes(a, x.fpos + x.sizeBytes, b, y.fpos + y.sizeBytes, tail))
            Report(Describe(x) + ": mip levels after the first changed; the mod carries the first level only");
        if (SameBytes(a, x.fpos, b, y.fpos, x.sizeBytes)) return;

        TModRecord record;
        record.Row.IMGName = gameFile_;
        record.Row.TXDname = x.txd;
        record.Row.ImageName = x.name;
        record.Row.Bits = *x.bits;
        record.Replacement = ReadRange(b, y.fpos, y.sizeBytes);
        records_.push_back(std::move(record));
    }

    // Bytes that differ outside the textures both sides hold in the same
    // place, reported once per entry of the game file.
    void CompareOutsideTextures(TStream& a, TStream& b, const TIndexedGameFile& before,
                                std::vector<std::pair<int64_t, int64_t>> covered) {
        std::sort(covered.begin(), covered.end());
        const int64_t end = std::max(a.Size(), b.Size());
        if (a.Size() != b.Size())
            Report(PathFileName(before.targetPath) + ": length changed from " +
                   std::to_string(a.Size()) + " to " + std::to_string(b.Size()) + " bytes");
        std::vector<bool> reported(before.entries.size() + 1, false);
        int64_t pos = 0;
        size_t next = 0;
        while (pos < end) {
            while (next < covered.size() && covered[next].second <= pos) ++next;
            int64_t stop = end;
            if (next < covered.size()) {
                if (covered[next].first <= pos) {
                    pos = covered[next].second;
                    continue;
                }
                stop = covered[next].first;
            }
            const int64_t firstDiff = FirstDifference(a, b, pos, stop);
            if (firstDiff < 0) {
                pos = stop;
                continue;
            }
            const size_t entry = EntryAt(before, firstDiff);
            if (!reported[entry]) {
                reported[entry] = true;
                Report(entry < before.entries.size() ? DescribeOutsideChange(before, before.entries[entry], firstDiff)
                                                     : "bytes outside every entry changed");
            }
            // Go on after this entry (or one block, outside entries).
            pos = entry < before.entries.size() ? std::max(firstDiff + 1, before.entries[entry].End()) : firstDiff + 1;
        }
    }

    static int64_t FirstDifference(TStream& a, TStream& b, int64_t from, int64_t to) {
        std::vector<uint8_t> x(kCompareBlock), y(kCompareBlock);
        for (int64_t pos = from; pos < to;) {
            const int64_t n = std::min(kCompareBlock, to - pos);
            const int64_t gotA = std::max<int64_t>(0, a.ReadAt(pos, x.data(), n));
            const int64_t gotB = std::max<int64_t>(0, b.ReadAt(pos, y.data(), n));
            std::fill(x.begin() + gotA, x.begin() + n, 0);
            std::fill(y.begin() + gotB, y.begin() + n, 0);
            for (int64_t i = 0; i < n; ++i)
                if (x[static_cast<size_t>(i)] != y[static_cast<size_t>(i)] || (i >= gotA) != (i >= gotB)) return pos + i;
            pos += n;
        }
        return -1;
    }

    // A change past a texture that the patch run's index does not walk lies
    // where the patch run finds no texture.
    static std::string DescribeOutsideChange(const TIndexedGameFile& file, const TEntryRow& entry, int64_t at) {
        const auto lost = file.lostTrack.find(entry.Pos);
        if (lost != file.lostTrack.end() && at >= lost->second.from)
            return entry.Name + ": changed after " + lost->second.after + ", where the patch run finds no texture (it cannot walk past a texture of " +
                   KindText(lost->second.rasterKind) + ")";
        return entry.Name + ": changed outside its textures; only textures travel";
    }

    static size_t EntryAt(const TIndexedGameFile& file, int64_t pos) {
        for (size_t i = 0; i < file.entries.size(); ++i)
            if (pos >= file.entries[i].FPos && pos < file.entries[i].End()) return i;
        return file.entries.size();
    }

    std::string gameFile_;
    std::vector<TModRecord>& records_;
    TMakeResult& result_;
};

// The ".img" beside a ".dir" (same path, extension ".img" in any case).
std::optional<std::string> ImgBeside(const std::map<std::string, std::string>& files, const std::string& dirKey) {
    const std::string key = dirKey.substr(0, dirKey.size() - 4) + ".img";
    if (files.contains(key)) return key;
    return std::nullopt;
}

}  // namespace

void WriteMod(const fs::path& modPath, std::vector<TModRecord>& records, uint8_t methodNumber) {
    // Entry names: a number keeps them unique, the texture's name tells them apart for people.
    for (size_t i = 0; i < records.size(); ++i) {
        std::string name = std::to_string(i + 1) + "_" + records[i].Row.ImageName;
        records[i].Row.ArcName = name.substr(0, kShortTextChars);
    }
    const TMethod* method = MethodByNumber(methodNumber);
    if (method == nullptr || method->Encode == nullptr) throw ECannotPack("method cannot code entries");
    TOutputFile out(modPath.string());
    TModArchiveWriter writer(out, method->Id);
    std::vector<TManifestRow> manifest;
    for (const TModRecord& record : records) manifest.push_back(record.Row);
    writer.Add("filelist", ManifestBytes(manifest), method->Number);
    for (const TModRecord& record : records) writer.Add(record.Row.ArcName, record.Replacement, method->Number);
    writer.Finish();
    out.Close();
}

TMakeResult MakeMod(const fs::path& originalFolder, const fs::path& editedFolder, const fs::path& modPath,
                    const TMakeOptions& options, const TMakeProgress& progress) {
    const fs::path originalDir = fs::absolute(originalFolder);
    const fs::path editedDir = fs::absolute(editedFolder);
    const TOutputPlace output(modPath.string());
    output.RefuseUnder(originalDir.string(), "the original folder");
    output.RefuseUnder(editedDir.string(), "the edited folder");
    const std::map<std::string, std::string> before = FilesUnder(originalDir);
    const std::map<std::string, std::string> after = FilesUnder(editedDir);
    // Another name of a file read (a hard link outside the folders).
    if (output.Exists()) {
        for (const auto& [key, name] : before)
            output.RefuseOtherName((originalDir / name).string(), "another name of the original folder's file");
        for (const auto& [key, name] : after)
            output.RefuseOtherName((editedDir / name).string(), "another name of the edited folder's file");
    }
    TMakeResult result;
    std::vector<TModRecord> records;

    // Which files belong to a game file: ".img" archives of a pair travel with their ".dir".
    auto isPairedImg = [](const std::map<std::string, std::string>& files, const std::string& key) {
        return EndsWithIgnoringCase(key, ".img") && files.contains(key.substr(0, key.size() - 4) + ".dir");
    };
    std::vector<std::string> keys;
    for (const auto& [key, name] : before) keys.push_back(key);
    for (const auto& [key, name] : after)
        if (!before.contains(key)) keys.push_back(key);
    std::sort(keys.begin(), keys.end());

    size_t done = 0;
    for (const std::string& key : keys) {
        const auto x = before.find(key);
        const auto y = after.find(key);
        const std::string shown = WindowsName(x != before.end() ? x->second : y->second);
        if (progress) progress(done++, keys.size(), shown);
        ++result.FilesCompared;
        if (isPairedImg(before, key) || isPairedImg(after, key)) continue;
        const bool dir = EndsWithIgnoringCase(key, ".dir") && (ImgBeside(before, key) || ImgBeside(after, key));
        const bool gameFile = dir || EndsWithIgnoringCase(key, ".txd");
        if (x == before.end() || y == after.end()) {
            result.Untravelled.push_back(
                {shown, std::string(gameFile ? "game file" : "file") + (x == before.end() ? " added" : " removed")});
            continue;
        }
        const fs::path original = originalDir / x->second;
        const fs::path edited = editedDir / y->second;
        if (dir && (!ImgBeside(before, key) || !ImgBeside(after, key))) {
            result.Untravelled.push_back({shown, "the .img beside it was added or removed"});
            continue;
        }
        if (gameFile) {
            ++result.GameFilesCompared;
            TGameFileComparer(shown, records, result).Compare(original, edited);
            continue;
        }
        TFileStream a(original.string(), TFileMode::ReadDenyWrite);
        TFileStream b(edited.string(), TFileMode::ReadDenyWrite);
        if (a.Size() != b.Size() || !SameBytes(a, 0, b, 0, a.Size()))
            result.Untravelled.push_back({shown, "changed; only textures in IMG archives and TXD files travel"});
    }

    result.Records = static_cast<int>(records.size());
    if (records.empty()) return result;
    WriteMod(modPath, records, options.MethodNumber);
    result.Written = true;
    return result;
}

}  // namespace gta3
