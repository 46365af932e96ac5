/*
 * Decodes the textures of one game file, or of the game files under a folder, into PNG pictures
 * and lists each texture in an index. ExportPictures settles which files to take and where the
 * output may go, then hands the files one by one to a single TExporter, which walks a file's
 * textures, decodes each, has TPictureTree name and write the picture, and adds an index entry.
 * The tree and the index serve the whole export, so names stay unique across game files. Finish
 * must follow the last file, to close the index.
 */
#include "PictureExport.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Exception.h"
#include "FileSystem.h"
#include "GameFileSearch.h"
#include "GameFolder.h"
#include "OutputPlace.h"
#include "Paths.h"
#include "PictureIndex.h"
#include "PngFile.h"
#include "SafeNames.h"
#include "Sha256Digest.h"
#include "TextCompare.h"
#include "TextureDecode.h"
#include "TextureWalk.h"
#include "TxdLayout.h"

namespace gta3 {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPalette8Flag = 0x2000;

// The game files under `dir` as a manifest names them ("models\gta3.dir"),
// in byte order of their lower-case names: IMG directory files with the
// archive beside them, and lone TXD files. The undo journals are passed by.
std::vector<std::string> GameFilesUnder(const fs::path& dir) {
    // The lower-case key gives the order and lets "GTA3.DIR" find "gta3.img"; of two names that
    // differ only in case, the first met is kept.
    std::map<std::string, std::string> files;  // lower case -> as on disk
    for (auto item = fs::recursive_directory_iterator(dir); item != fs::recursive_directory_iterator(); ++item) {
        if (item->is_directory() && LowerAscii(item->path().filename().string()) == kJournalFolder) {
            item.disable_recursion_pending();
            continue;
        }
        if (!item->is_regular_file()) continue;
        const std::string relative = fs::relative(item->path(), dir).generic_string();
        files.emplace(LowerAscii(relative), relative);
    }
    std::vector<std::string> names;
    for (const auto& [key, relative] : files) {
        // For "models/gta3.dir" this looks up "models/gta3.img". The directory file stands for the
        // pair; the archive is not listed itself.
        const bool dirFile = key.ends_with(".dir") && files.contains(key.substr(0, key.size() - 4) + ".img");
        if (!dirFile && !key.ends_with(".txd")) continue;
        names.push_back(WindowsName(relative));
    }
    return names;
}

// Where a lone game file's names are looked up from, and its name there.
std::pair<fs::path, std::string> GameFileInFolder(const fs::path& file) {
    // "/game/models/hud.txd" gives "/game" and "models\hud.txd"; "/game/hud.txd" gives "/game" and
    // "hud.txd". ExportPictures also keeps the output out of the folder returned.
    const fs::path parent = file.parent_path();
    const std::string folder = LowerAscii(parent.filename().string());
    if (folder == "models" || folder == "txd")
        return {parent.parent_path(), parent.filename().string() + "\\" + file.filename().string()};
    return {parent, file.filename().string()};
}

// Folders and pictures made under OUTDIR: each name made safe and unique in
// its folder, nothing made or written through a link.
class TPictureTree {
public:
    explicit TPictureTree(fs::path root) : root_(std::move(root)) {}

    // The relative path of the folder for `names` (made if missing), with
    // whether a name in it was made safe.
    std::pair<std::string, bool> Folder(const std::vector<std::string>& names) {
        std::string relative;
        bool renamed = false;
        for (const std::string& name : names) {
            // Take gives out a new name each time, so a folder already named is looked up here:
            // the second texture of a TXD lands in the first one's folder.
            const std::string key = relative + "\n" + name;
            auto found = folders_.find(key);
            if (found == folders_.end()) {
                const TFolderNames::TName taken = names_[relative].Take(name, "");
                found = folders_.emplace(key, taken).first;
                MakeFolderHere(Join(relative, taken.FileName));
            }
            relative = Join(relative, found->second.FileName);
            renamed = renamed || found->second.Renamed;
        }
        return {relative, renamed};
    }

    // The picture's relative path for texture `name` in `folder`.
    TFolderNames::TName Picture(const std::string& folder, const std::string& name) {
        // Pictures and subfolders of a folder draw on the same TFolderNames, so neither can take
        // the other's name.
        TFolderNames::TName taken = names_[folder].Take(name, ".png");
        taken.FileName = Join(folder, taken.FileName);
        return taken;
    }

    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        const fs::path path = root_ / fs::path(relative);
        std::error_code error;
        // symlink_status judges a link itself, not what it points to, so a link is refused here
        // even when its target is a plain file.
        const fs::file_status status = fs::symlink_status(path, error);
        if (!error && fs::exists(status) && !fs::is_regular_file(status))
            throw EFOpenError("Cannot write \"" + path.string() + "\": something other than a file is there",
                              TOpenFailure::NotRegularFile);
        TFileStream file(path.string(), TFileMode::Create);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        file.Close();
    }

private:
    static std::string Join(const std::string& folder, const std::string& name) {
        return folder.empty() ? name : folder + "/" + name;
    }

    void MakeFolderHere(const std::string& relative) {
        const fs::path path = root_ / fs::path(relative);
        std::error_code error;
        // A link counts as there, even one that leads nowhere: nothing is made in its stead, and
        // the check below decides.
        if (!fs::exists(fs::symlink_status(path, error))) fs::create_directory(path);
        if (!IsRealFolder(path.string()))
            throw EFOpenError("Cannot write into \"" + path.string() + "\": it is not a folder of its own (a link?)",
                              TOpenFailure::NotRegularFile);
    }

    fs::path root_;
    std::map<std::string, TFolderNames> names_;              // by folder
    std::map<std::string, TFolderNames::TName> folders_;     // by parent "\n" name
};

// "models\gta3.dir" gives "models" and "gta3.dir"; a name without "\" gives itself, so the list
// has at least one name.
std::vector<std::string> PathNames(const std::string& windowsName) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t sep = windowsName.find('\\'); sep != std::string::npos; sep = windowsName.find('\\', start)) {
        names.push_back(windowsName.substr(start, sep - start));
        start = sep + 1;
    }
    names.push_back(windowsName.substr(start));
    return names;
}

// The picture of a decoded texture: its own palette and indices for an
// 8-bit palette, else its pixels; without alpha where the kind has none.
TPngPicture PictureOf(const TRasterHeader& h, std::span<const uint8_t> bytes, TDecodedTexture decoded) {
    TPngPicture picture;
    picture.Width = decoded.Width;
    picture.Height = decoded.Height;
    const uint32_t format = h.PixelFormat();
    picture.Opaque = format == 0x0200 || format == 0x0400 || format == 0x0600 || format == 0x0A00;
    if (h.Format & kPalette8Flag) {
        picture.Indexed = true;
        // The palette lies right behind the texture header. `bytes` must hold it and the indices
        // in full, as the copies here check no length.
        picture.Palette.assign(bytes.begin() + kTextureHeaderSize, bytes.begin() + kTextureHeaderSize + kPaletteSize);
        // One byte for each pixel of the full-size picture: 64 by 32 takes 2048. The width is
        // widened first, so the product is not worked out in a narrower type.
        const size_t count = size_t{h.Width} * h.Height;
        const auto data = bytes.begin() + h.HeaderLength();
        picture.Indices.assign(data, data + static_cast<std::ptrdiff_t>(count));
    }
    picture.Rgba = std::move(decoded.Rgba);
    return picture;
}

class TExporter {
public:
    TExporter(const fs::path& outDir, TExportResult& result)
        : tree_(outDir), indexFile_((outDir / kPictureIndexName).string(), TFileMode::Create), index_(indexFile_),
          result_(result) {}

    // A game file that cannot be read is listed in the result's Failures;
    // a picture that cannot be written stops the export.
    void ExportGameFile(const fs::path& base, const std::string& name) {
        // Held by pointer so that the walk, made inside the try, lives on after it; only the
        // opening is caught here.
        std::unique_ptr<TTextureWalk> opened;
        try {
            opened = std::make_unique<TTextureWalk>(base.string(), name);
        } catch (const std::exception& error) {
            result_.Failures.push_back(name + ": " + DescribeError(error));
            return;
        }
        TTextureWalk& walk = *opened;
        ++result_.GameFiles;
        std::vector<std::string> gameNames = PathNames(name);
        for (const TWalkedTexture& texture : walk.Textures()) ExportTexture(walk, texture, name, gameNames);
    }

    void Finish() { indexFile_.Close(); }

private:
    void ExportTexture(TTextureWalk& walk, const TWalkedTexture& texture, const std::string& gameFile,
                       std::vector<std::string> folderNames) {
        ++result_.Textures;
        TPictureEntry entry;
        entry.GameFile = gameFile;
        entry.Txd = texture.Txd;
        entry.Texture = texture.Name;
        const std::vector<uint8_t> bytes = walk.Bytes(texture);
        try {
            const TRasterHeader h = ReadRasterHeader(bytes);
            entry.Kind = RasterKindName(h);
            entry.Width = h.Width;
            entry.Height = h.Height;
            entry.Levels = h.Levels;
            TDecodedTexture decoded = DecodeTexture(bytes);
            // The hash is of the decoded pixels, not of the PNG, and must be taken before
            // PictureOf gets them by move.
            const TSha256Digest hash = Sha256(decoded.Rgba.data(), decoded.Rgba.size());
            entry.PixelsHash = HexText(hash.data(), hash.size());
            const TPngPicture picture = PictureOf(h, bytes, std::move(decoded));
            // A lone TXD's folder is the file's own ("txd/hud.txd/radar.png").
            if (!LowerAscii(gameFile).ends_with(".txd")) folderNames.push_back(texture.Txd);
            // Folders are asked for only once a texture has decoded, so a TXD of which none
            // decodes leaves no empty folder behind.
            const auto [folder, folderRenamed] = tree_.Folder(folderNames);
            const TFolderNames::TName file = tree_.Picture(folder, texture.Name);
            tree_.Write(file.FileName, EncodePicture(picture));
            entry.Picture = file.FileName;
            entry.SafeName = folderRenamed || file.Renamed;
            entry.Travels = texture.Travels;
            entry.Why = texture.Why;
            ++result_.Pictures;
            if (!entry.Travels) ++result_.CannotTravel;
        } catch (const ETextureDecodeError& error) {
            // Only a decoding failure is kept to its texture, whose entry is still added, without
            // a picture but with the reason. Other errors, a failed write among them, end the
            // export.
            entry.PixelsHash.clear();
            entry.Why = error.what();
        }
        index_.Add(entry);
    }

    TPictureTree tree_;
    TFileStream indexFile_;
    // Built on indexFile_, so it must stay declared after it: members are made in the order of
    // their declaration.
    TPictureIndexWriter index_;
    TExportResult& result_;
};

}  // namespace

TExportResult ExportPictures(const fs::path& source, const fs::path& outDir, const TExportProgress& progress) {
    // Made absolute so that a bare "hud.txd" has a parent folder to look names up from.
    const fs::path absolute = fs::absolute(source);
    const bool folder = fs::is_directory(absolute);
    std::vector<std::pair<fs::path, std::string>> gameFiles;
    fs::path gameFolder = absolute;
    if (folder) {
        for (const std::string& name : GameFilesUnder(absolute)) gameFiles.emplace_back(absolute, name);
    } else {
        gameFiles.push_back(GameFileInFolder(absolute));
        gameFolder = gameFiles.front().first;
    }
    // Comes before any folder is made, so a refused place gets nothing written into it.
    TOutputPlace(outDir.string()).RefuseUnder(gameFolder.string(), "the game folder");
    fs::create_directories(outDir);
    if (!IsRealFolder(outDir.string()))
        throw EFOpenError("Cannot write into \"" + outDir.string() + "\": it is not a folder of its own (a link?)",
                          TOpenFailure::NotRegularFile);

    TExportResult result;
    // The constructor creates the index file in outDir, so the folder must exist by now.
    TExporter exporter(outDir, result);
    size_t done = 0;
    for (const auto& [base, name] : gameFiles) {
        if (progress) progress(done++, gameFiles.size(), name);
        exporter.ExportGameFile(base, name);
    }
    exporter.Finish();
    return result;
}

}  // namespace gta3
