/*
 * Finds the exported pictures whose pixels were changed and turns them into replacement records
 * for a mod. MakePictureMod checks the output place, reads the index and hands its entries in
 * order to one TPictureModMaker. For each entry the maker looks for the picture, compares its
 * hash, finds the texture in the game file and encodes the new pixels over the texture's current
 * bytes. Counts, reports and notes go straight into the shared result, while the records gather in
 * the maker until the loop ends. The mod is written only when there is at least one record.
 */
#include "PictureMod.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "Exception.h"
#include "OutputPlace.h"
#include "PictureIndex.h"
#include "PngFile.h"
#include "Sha256Digest.h"
#include "TextureDecode.h"
#include "TextureEncode.h"
#include "TextureWalk.h"

namespace gta3 {

namespace {

namespace fs = std::filesystem;

// One game file's walk, opened at its first edited picture.
struct TOpenedGameFile {
    // Null when opening failed. Consider tests this pointer and reads Failure only then.
    std::unique_ptr<TTextureWalk> Walk;
    std::string Failure;  // why it could not be read
    std::map<std::pair<std::string, std::string>, size_t> ByName;  // (TXD, texture) -> first walked
};

// Holds a reference to the caller's result, which must outlive it. Entries are best given grouped
// by game file, since only the latest walk is kept.
class TPictureModMaker {
public:
    TPictureModMaker(fs::path picturesDir, fs::path gameDir, const TPictureModOptions& options,
                     TPictureModResult& result)
        : picturesDir_(std::move(picturesDir)), gameDir_(std::move(gameDir)), options_(options), result_(result) {}

    // The tests run from cheap to costly: a game file is opened only once a picture proves edited
    // and is marked as travelling, so a run without such pictures opens none.
    void Consider(const TPictureEntry& entry) {
        if (entry.Picture.empty()) return;
        const fs::path path = picturesDir_ / fs::path(entry.Picture);
        std::error_code error;
        // symlink_status looks at the link itself, so a link to a missing target still counts as
        // present and goes on to be read, not passed over as left out.
        if (!fs::exists(fs::symlink_status(path, error))) return;  // left out by the modder
        ++result_.Pictures;
        std::optional<TPngPicture> picture = ReadEdited(entry, path);
        if (!picture) return;
        // Tested after ReadEdited, so an untouched picture that cannot travel is passed over
        // without a report.
        if (!entry.Travels) {
            Report(entry, "it was marked \"cannot travel\" at export: " + entry.Why);
            return;
        }
        TOpenedGameFile& game = Open(entry.GameFile);
        if (!game.Walk) {
            Report(entry, "the game file cannot be read: " + game.Failure);
            return;
        }
        const auto found = game.ByName.find({entry.Txd, entry.Texture});
        if (found == game.ByName.end()) {
            Report(entry, "the game file has no such texture");
            return;
        }
        const TWalkedTexture& texture = game.Walk->Textures()[found->second];
        // The index holds the verdict from export; the walk gives one for the game file as it is
        // now, and both must allow the texture.
        if (!texture.Travels) {
            Report(entry, texture.Why);
            return;
        }
        Encode(entry, *game.Walk, texture, *picture);
    }

    std::vector<TModRecord>& Records() { return records_; }

private:
    // A line reads, for example, "generic.txd/road: the game file has no such texture", filed
    // under its game file.
    void Report(const TPictureEntry& entry, const std::string& why) {
        result_.Untravelled.push_back({entry.GameFile, entry.Txd + "/" + entry.Texture + ": " + why});
    }
    void Note(const TPictureEntry& entry, const std::string& what) {
        result_.Notes.push_back({entry.GameFile, entry.Txd + "/" + entry.Texture + ": " + what});
    }

    static std::string SizeText(uint32_t width, uint32_t height) {
        return std::to_string(width) + "x" + std::to_string(height);
    }

    // The picture when it is edited; none when it is not, or cannot be read
    // (reported).
    std::optional<TPngPicture> ReadEdited(const TPictureEntry& entry, const fs::path& path) {
        try {
            TFileStream file(path.string(), TFileMode::ReadDenyWrite);
            TPngReader reader(file);
            // A changed size is proof enough of an edit, so the picture is counted as edited and
            // reported without being hashed.
            if (reader.Width() != entry.Width || reader.Height() != entry.Height) {
                ++result_.Edited;
                Report(entry, "the picture is " + SizeText(reader.Width(), reader.Height()) + ", the texture " +
                                  SizeText(entry.Width, entry.Height));
                return std::nullopt;
            }
            TPngPicture picture = reader.ReadPixels();
            const TSha256Digest hash = Sha256(picture.Rgba.data(), picture.Rgba.size());
            // Pixels are hashed, not the file, so a PNG saved again with other compression but the
            // same pixels counts as unedited.
            if (HexText(hash.data(), hash.size()) == entry.PixelsHash) return std::nullopt;
            ++result_.Edited;
            return picture;
        } catch (const EPngError& error) {
            ++result_.Edited;
            Report(entry, "the picture is no PNG or is damaged: " + std::string(error.what()));
        } catch (const std::exception& error) {
            // A picture that cannot be read counts as edited, so Edited can exceed the number of
            // records.
            ++result_.Edited;
            Report(entry, "the picture cannot be read: " + DescribeError(error));
        }
        return std::nullopt;
    }

    // One game file open at a time: an index file lists each one's
    // textures together.
    TOpenedGameFile& Open(const std::string& gameFile) {
        // A failed opening is remembered like a good one: later pictures of that file get the same
        // Failure without another try. The returned reference holds until Open is called with
        // another name.
        if (current_ && currentName_ == gameFile) return *current_;
        // The old walk is released before the next is opened, so two are never held at once.
        current_.reset();
        current_ = std::make_unique<TOpenedGameFile>();
        currentName_ = gameFile;
        try {
            current_->Walk = std::make_unique<TTextureWalk>(gameDir_.string(), gameFile);
            const std::vector<TWalkedTexture>& textures = current_->Walk->Textures();
            // try_emplace leaves an existing key alone, so of two textures with the same TXD and
            // name the first walked is the one replaced.
            for (size_t i = 0; i < textures.size(); ++i)
                current_->ByName.try_emplace({textures[i].Txd, textures[i].Name}, i);
        } catch (const std::exception& error) {
            // The exception may come after Walk was set, while the names are gathered. Without the
            // reset, Consider would go on with a half-filled map.
            current_->Walk.reset();
            current_->Failure = DescribeError(error);
        }
        return *current_;
    }

    void Encode(const TPictureEntry& entry, TTextureWalk& walk, const TWalkedTexture& texture,
                const TPngPicture& picture) {
        const std::vector<uint8_t> bytes = walk.Bytes(texture);
        try {
            const TDecodedTexture now = DecodeTexture(bytes);
            // ReadEdited compared the picture with the size in the index; this compares it with
            // the texture now in the game, which may have changed since export.
            if (now.Width != picture.Width || now.Height != picture.Height) {
                Report(entry, "the picture is " + SizeText(picture.Width, picture.Height) + ", the texture " +
                                  SizeText(now.Width, now.Height));
                return;
            }
            // Happens when the edit is already in the game, for instance after an earlier mod was
            // applied. No record is made and nothing is reported.
            if (now.Rgba == picture.Rgba) return;  // the game holds these pixels already
            TEncodeOptions options;
            options.Dither = options_.Dither;
            TEncodedTexture encoded = EncodeTexture(bytes, picture, options);
            // The replacement must be as long as the record the walk measured. This stands before
            // the notes, so a texture refused here gets none.
            if (encoded.Bytes.size() != static_cast<size_t>(texture.RecordLength)) {
                Report(entry, "the texture's length " + std::to_string(encoded.Bytes.size()) +
                                  " disagrees with what the patch run reads, " + std::to_string(texture.RecordLength));
                return;
            }
            if (encoded.AlphaDropped) Note(entry, "alpha dropped: the texture has none");
            if (encoded.QuantizeError >= 0) {
                char text[96];
                std::snprintf(text, sizeof text, "quantized to 256 colours (mean squared error %.2f)",
                              encoded.QuantizeError);
                Note(entry, text);
            }
            if (ReadRasterHeader(bytes).Levels > 1) Note(entry, "later mip levels keep the old picture");
            TModRecord record;
            record.Row.IMGName = entry.GameFile;
            record.Row.TXDname = texture.Txd;
            record.Row.ImageName = texture.Name;
            record.Row.Bits = texture.Bits;
            // Moves the bytes out, so nothing after this may use encoded.Bytes.
            record.Replacement = std::move(encoded.Bytes);
            records_.push_back(std::move(record));
        } catch (const ETextureDecodeError& error) {
            Report(entry, "the game's texture cannot be decoded: " + std::string(error.what()));
        } catch (const ETextureEncodeError& error) {
            Report(entry, error.what());
        }
    }

    fs::path picturesDir_;
    fs::path gameDir_;
    TPictureModOptions options_;
    TPictureModResult& result_;
    std::string currentName_;
    std::unique_ptr<TOpenedGameFile> current_;
    std::vector<TModRecord> records_;
};

}  // namespace

TPictureModResult MakePictureMod(const fs::path& picturesFolder, const fs::path& gameFolder, const fs::path& modPath,
                                 const TPictureModOptions& options, const TPictureModProgress& progress) {
    // Absolute paths keep the later file openings independent of the current folder.
    const fs::path picturesDir = fs::absolute(picturesFolder);
    const fs::path gameDir = fs::absolute(gameFolder);
    const TOutputPlace output(modPath.string());
    // Both refusals come before the index is read, so a misplaced output path costs no work.
    output.RefuseUnder(picturesDir.string(), "the pictures folder");
    output.RefuseUnder(gameDir.string(), "the game folder");

    TFileStream indexFile((picturesDir / kPictureIndexName).string(), TFileMode::ReadDenyWrite);
    const std::vector<TPictureEntry> entries = ReadPictureIndex(indexFile);
    indexFile.Close();

    TPictureModResult result;
    TPictureModMaker maker(picturesDir, gameDir, options, result);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Called before the entry is handled, so `done` runs from 0 to total - 1. An entry without
        // a picture is shown by its texture instead.
        if (progress) progress(i, entries.size(), entries[i].Picture.empty() ? entries[i].Describe() : entries[i].Picture);
        maker.Consider(entries[i]);
    }
    std::vector<TModRecord>& records = maker.Records();
    result.Records = static_cast<int>(records.size());
    // Leaves before WriteMod, with Written still false; the counts and reports are filled in all
    // the same.
    if (records.empty()) return result;
    WriteMod(modPath, records, options.MethodNumber);
    result.Written = true;
    return result;
}

}  // namespace gta3
