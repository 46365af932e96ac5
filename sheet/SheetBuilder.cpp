#include "SheetBuilder.h"

#include <algorithm>
#include <map>
#include <span>

#include "GameFileSearch.h"
#include "GameTextures.h"
#include "LimitedMemoryStream.h"
#include "LocalTime.h"
#include "Manifest.h"
#include "ModArchive.h"
#include "TypedTables.h"
#include "Paths.h"
#include "PngFile.h"
#include "RecordOutcomes.h"
#include "TextCompare.h"
#include "TextureDecode.h"
#include "TxdLayout.h"

namespace gta3 {

namespace fs = std::filesystem;

namespace {

// The largest replacement shown: a 4096 × 4096 texture of 32-bit pixels
// with the longest header. Its bytes are all held in memory at once.
constexpr int64_t kReplacementLimit = int64_t{4096} * 4096 * 4 + kPalettedHeaderLength;

std::vector<TManifestRow> ReadManifest(const std::string& modFile) {
    TPatchTables tables;
    TModArchive archive;
    TRecordTable& manifest = tables.ManifestTable;
    LoadManifest(archive, modFile, manifest);
    std::vector<TManifestRow> records;
    for (manifest.GoFirst(); !manifest.AtEnd(); manifest.GoNext()) records.push_back(tables.ManifestRows.Current());
    return records;
}

// A PNG file name for row `number`: the number, a role, and the texture's
// name with every character but letters, digits, ".", "-" and "_" as "_".
std::string PictureFileName(size_t number, size_t rows, const std::string& role, const std::string& texture) {
    std::string digits = std::to_string(number);
    const size_t width = std::max<size_t>(3, std::to_string(rows).size());
    digits.insert(0, width - std::min(width, digits.size()), '0');
    std::string name;
    for (const unsigned char c : texture.substr(0, 32))
        name += (std::isalnum(c) && c < 0x80) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    return digits + (role.empty() ? "" : "-" + role) + (name.empty() ? "" : "-" + name) + ".png";
}

// One texture shown: its raster fields, where readable, and its picture.
struct TShown {
    std::optional<TRasterHeader> Header;
    TSheetPicture Picture;
};

TShown NotShown(std::string note) {
    TShown shown;
    shown.Picture.Note = std::move(note);
    return shown;
}

// The pictures of one sheet: each distinct texture decoded and written once,
// the sheet's records sharing it, within a budget of pixels for the sheet.
class TSheetPictures {
public:
    TSheetPictures(fs::path outDir, int64_t pixelBudget)
        : outDir_(std::move(outDir)), budget_(std::clamp<int64_t>(pixelBudget, 0, kBudgetCeiling)), left_(budget_) {}

    // What was shown under `key` before, if anything.
    const TShown* Known(const std::string& key) const {
        const auto found = shown_.find(key);
        return found == shown_.end() ? nullptr : &found->second;
    }

    const TShown& Keep(const std::string& key, TShown shown) { return shown_[key] = std::move(shown); }

    // Decodes `bytes` and writes the picture as `fileName`, kept under `key`.
    // With `headerLength`, a texture whose raster format puts its pixel data
    // elsewhere is not shown. Errors of the output folder pass on.
    const TShown& Show(const std::string& key, std::span<const uint8_t> bytes, std::optional<int> headerLength,
                       const std::string& fileName) {
        TShown shown;
        try {
            shown.Header = ReadRasterHeader(bytes);
            if (headerLength && *headerLength != shown.Header->HeaderLength())
                throw ETextureDecodeError("The manifest's Bits call for a header of " + std::to_string(*headerLength) +
                                          " bytes, the texture's raster format for one of " +
                                          std::to_string(shown.Header->HeaderLength()));
            if (!Take(Cost(*shown.Header, bytes.size()))) {
                shown.Picture.Note = BudgetNote();
                return Keep(key, std::move(shown));
            }
            const TDecodedTexture texture = DecodeTexture(bytes);
            WritePng((outDir_ / fileName).string(), texture.Width, texture.Height, texture.Rgba);
            shown.Picture = {fileName, texture.Width, texture.Height, {}};
        } catch (const ETextureDecodeError& error) {
            shown.Picture.Note = error.what();
        } catch (const EPngError& error) {
            shown.Picture.Note = error.what();
        }
        return Keep(key, std::move(shown));
    }

    // The most bytes a texture may have and still fit what is left of the
    // budget (a texture costs at least a pixel per 4 bytes after its header).
    int64_t ByteRoom() const { return kPalettedHeaderLength + 4 * left_; }

    std::string BudgetNote() const {
        return "Not shown: this picture would take the sheet past its budget of " + std::to_string(budget_) +
               " pixels (" + std::to_string(budget_ >> 20) + " Mpixels)";
    }

private:
    // Far above any budget asked for; keeps 4 × the budget within 64 bits.
    static constexpr int64_t kBudgetCeiling = int64_t{1} << 48;

    // A picture costs its pixels, or its bytes after the longest header / 4
    // where these are more: bytes that do not hold pixels still cost
    // expanding and reading.
    static int64_t Cost(const TRasterHeader& header, size_t bytes) {
        const auto data = static_cast<int64_t>(bytes) - kPalettedHeaderLength;
        return std::max(int64_t{header.Width} * header.Height, data / 4);
    }

    bool Take(int64_t cost) {
        if (cost > left_) return false;
        left_ -= cost;
        return true;
    }

    fs::path outDir_;
    int64_t budget_;
    int64_t left_;
    std::map<std::string, TShown> shown_;
};

// A replacement entry's picture; records naming the same entry with the
// same header length share it.
TShown ShowReplacement(TModArchive& archive, const std::string& modFile, const TManifestRow& record,
                       TSheetPictures& pictures, const std::string& fileName) {
    const int headerLength = record.Bits == 8 ? kPalettedHeaderLength : kPlainHeaderLength;
    // Entry names match ignoring the case of A-Z.
    const std::string key = "after\n" + LowerAscii(record.ArcName) + "\n" + std::to_string(headerLength);
    if (const TShown* known = pictures.Known(key)) return *known;
    // No more is expanded than the budget left could show.
    const int64_t limit = std::min(kReplacementLimit, pictures.ByteRoom());
    TLimitedMemoryStream replacement(limit);
    TExpandEnd end = TExpandEnd::Complete;
    try {
        end = archive.ExpandEntryToStream(modFile, replacement, record.ArcName, limit);
    } catch (const std::exception& error) {
        return pictures.Keep(
            key, NotShown("The replacement " + record.ArcName + " cannot be expanded: " + DescribeError(error)));
    }
    if (end == TExpandEnd::LimitReached) {
        if (limit < kReplacementLimit) return pictures.Keep(key, NotShown(pictures.BudgetNote()));
        return pictures.Keep(key, NotShown("The replacement " + record.ArcName + " has more than " +
                                           std::to_string(kReplacementLimit) +
                                           " bytes, more than any texture shown here"));
    }
    if (replacement.Size() == 0) return pictures.Keep(key, NotShown("The mod holds no entry " + record.ArcName));
    return pictures.Show(key, replacement.Data(), headerLength, fileName);
}

std::string Dimensions(const TRasterHeader& h) { return std::to_string(h.Width) + "x" + std::to_string(h.Height); }

// A column's text from the replacement's value, adding the game's where it
// differs.
template <typename TText>
std::string BothSides(const TShown& after, const std::optional<TShown>& before, TText text) {
    const std::string a = after.Header ? text(*after.Header) : "";
    const std::string b = before && before->Header ? text(*before->Header) : "";
    if (a.empty()) return b.empty() ? "" : b + " (game)";
    if (!b.empty() && b != a) return a + " (game: " + b + ")";
    return a;
}

// The game's textures for the records of one game file; records that find
// the same texture share its picture. Gives where the game file was found
// (empty when it was not).
std::string ShowGameTextures(const std::string& gameFolder, const std::string& imgName,
                             const std::vector<size_t>& records,
                             const std::vector<TManifestRow>& manifest, TSheetPictures& pictures,
                             std::vector<std::optional<TShown>>& before) {
    std::unique_ptr<TGameTextures> game;
    std::string failure, found;
    try {
        found = LocateGameFile(gameFolder, imgName);
        game = std::make_unique<TGameTextures>(gameFolder, found);
    } catch (const std::exception& error) {
        failure = "The game file cannot be read: " + DescribeError(error);
    }
    for (const size_t i : records) {
        const TManifestRow& record = manifest[i];
        if (!game) {
            before[i] = NotShown(failure);
        } else if (!game->Find(record.TXDname, record.ImageName)) {
            before[i] = NotShown("The game file has no texture " + record.TXDname + "/" + record.ImageName);
        } else {
            const std::string key =
                "before\n" + imgName + "\n" + std::to_string(game->Tables().TextureTable.CurrentIndex());
            if (const TShown* known = pictures.Known(key)) {
                before[i] = *known;
                continue;
            }
            const std::vector<uint8_t> bytes = game->CurrentTextureBytes();
            before[i] = pictures.Show(key, bytes, std::nullopt,
                                      PictureFileName(i + 1, manifest.size(), "before", record.ImageName));
        }
    }
    return found;
}

size_t CountShown(const std::vector<TSheetRow>& rows, size_t column) {
    return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [&](const TSheetRow& row) {
        return column < row.Pictures.size() && !row.Pictures[column].File.empty();
    }));
}

std::string Plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

TSheet BuildModSheet(const std::string& modFile, const fs::path& outDir, const TModSheetOptions& options) {
    const std::vector<TManifestRow> manifest = ReadManifest(modFile);
    fs::create_directories(outDir);
    TSheetPictures pictures(outDir, options.PixelBudget);

    // The replacements first: what the budget leaves over goes to the game's side.
    std::vector<TShown> after;
    after.reserve(manifest.size());
    TModArchive archive;
    for (size_t i = 0; i < manifest.size(); ++i)
        after.push_back(ShowReplacement(archive, modFile, manifest[i], pictures,
                                        PictureFileName(i + 1, manifest.size(), "after", manifest[i].ImageName)));

    // The game's textures, one game file after another.
    std::vector<std::optional<TShown>> before(manifest.size());
    std::map<std::string, std::string> foundAt;  // by the manifest's game-file name
    if (options.WithGame) {
        std::map<std::string, std::vector<size_t>> groups;
        for (size_t i = 0; i < manifest.size(); ++i) groups[manifest[i].IMGName].push_back(i);
        for (const auto& [imgName, records] : groups)
            foundAt[imgName] = ShowGameTextures(options.GameFolder, imgName, records, manifest, pictures, before);
    }

    TSheet sheet;
    sheet.Title = "Textures of " + fs::path(modFile).filename().string();
    sheet.PictureColumns = options.WithGame ? std::vector<std::string>{"Before (game)", "After (mod)"}
                                            : std::vector<std::string>{"After (mod)"};
    sheet.ShowOutcome = options.WithGame;
    for (size_t i = 0; i < manifest.size(); ++i) {
        const TManifestRow& record = manifest[i];
        TSheetRow row{record.IMGName, foundAt[record.IMGName], record.TXDname, record.ImageName,
                      BothSides(after[i], before[i], Dimensions), BothSides(after[i], before[i], RasterKindName), {},
                      std::nullopt, {}, {}, false};
        if (before[i]) row.Pictures.push_back(before[i]->Picture);
        row.Pictures.push_back(after[i].Picture);
        if (i < options.Outcomes.size() && options.Outcomes[i]) {
            const TRecordOutcome& outcome = *options.Outcomes[i];
            row.Outcome = outcome.Line;
            row.OutcomeWords = PlainOutcome(outcome);
            row.OutcomeWritten = outcome.Kind == TRecordKind::Written || outcome.Kind == TRecordKind::WouldBeWritten;
        }
        if (i < options.Overwrites.size()) row.Overwrites = options.Overwrites[i];
        sheet.Rows.push_back(std::move(row));
    }
    const size_t afterColumn = options.WithGame ? 1 : 0;
    sheet.Summary = Plural(manifest.size(), "record", "records") + " in manifest order; " +
                    Plural(CountShown(sheet.Rows, afterColumn), "replacement", "replacements") + " shown";
    sheet.Summary += options.WithGame ? ", " + Plural(CountShown(sheet.Rows, 0), "game texture", "game textures") +
                                            " shown beside them."
                                      : "; no game folder given, so no game textures.";
    sheet.Source = (options.WithGame ? "Compared with the game folder " + options.GameFolder + "; made "
                                     : std::string("Made ")) +
                   LocalMinuteText(NowSeconds()) + ".";
    return sheet;
}

TSheet BuildGameSheet(const std::string& gameFile, const fs::path& outDir, int64_t pixelBudget) {
    TGameTextures game("", WindowsName(gameFile));
    fs::create_directories(outDir);
    TSheetPictures pictures(outDir, pixelBudget);

    TSheet sheet;
    sheet.Title = "Textures of " + gameFile;
    sheet.ShowGameFile = false;
    sheet.PictureColumns = {"Picture"};
    TRecordTable& textures = game.Tables().TextureTable;
    const auto count = static_cast<size_t>(textures.RecordTotal());
    for (textures.GoFirst(); !textures.AtEnd(); textures.GoNext()) {
        const TTextureRow row = game.Tables().TextureRows.Current();
        const std::string& texture = row.Name;
        const std::string& kombi = row.Kombi;
        const std::string txd = kombi.substr(0, kombi.size() - std::min(kombi.size(), texture.size() + 1));
        const std::vector<uint8_t> bytes = game.CurrentTextureBytes();
        // Entries that repeat list the same bytes again.
        const std::string key = std::to_string(row.FPos) + "\n" +
                                std::to_string(bytes.size());
        const std::string fileName = PictureFileName(sheet.Rows.size() + 1, count, "", texture);
        const TShown* known = pictures.Known(key);
        const TShown shown = known ? *known : pictures.Show(key, bytes, std::nullopt, fileName);
        sheet.Rows.push_back({gameFile, {}, txd, texture, shown.Header ? Dimensions(*shown.Header) : "",
                              shown.Header ? RasterKindName(*shown.Header) : "", {shown.Picture}, std::nullopt, {}, {}, false});
    }
    sheet.Summary = Plural(count, "texture", "textures") + " in " +
                    Plural(static_cast<size_t>(game.Tables().EntryTable.RecordTotal()), "entry", "entries") + "; " +
                    std::to_string(CountShown(sheet.Rows, 0)) + " shown.";
    sheet.Source = "Made " + LocalMinuteText(NowSeconds()) + ".";
    return sheet;
}

void WriteSheetPage(const TSheet& sheet, const fs::path& outDir) {
    const std::string html = SheetHtml(sheet);
    TFileStream file((outDir / "index.html").string(), TFileMode::Create);
    file.WriteBuffer(html.data(), static_cast<int64_t>(html.size()));
}

}  // namespace gta3
