/*
 * Sorts the records of a run by how their log lines read and turns the counts into one closing
 * sentence. Record expects a finished line, once per record, because endings such as " - OK!"
 * decide the result. For a "Cannot find" line it also looks at the disk at that moment, to tell
 * refused names, files that are there but were not opened, and missing files apart. Summary
 * changes nothing and works from the gathered counts and names; whatever was neither written nor
 * skipped it reports as failed.
 */
#include "RunTally.h"

#include "Exception.h"
#include "GameFileSearch.h"
#include "GameFolder.h"
#include "ImgDirectoryIndex.h"
#include "Paths.h"

namespace gta3::cli {

namespace {

std::string Count(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// True when the game file `name` (or the archive beside its directory file)
// is reached through a link that leads out of the game folder `base`.
bool LeadsOutside(const std::string& base, const std::string& name) {
    TGameFolder game(DiskFileSystem(), base);
    // Both files are tried because a directory file may lie inside the game folder while its
    // archive is linked to a place outside it.
    for (const std::string& file : {name, TextureFileOf(name).Path}) {
        try {
            game.OpenGameFile(file, TFileMode::ReadDenyWrite);
        } catch (const EFOpenError& error) {
            // Other kinds of failure, such as a missing file, say nothing about where the name
            // leads, so the loop goes on to the next file.
            if (error.Kind() == TOpenFailure::Outside) return true;
        }
    }
    return false;
}

constexpr const char* kCannotFind = "Cannot find ";
constexpr const char* kErrorParsing = "Error parsing ";

}  // namespace

void TRunTally::Record(const std::string& line) {
    // Counted before the line is looked at, so a line that matches no case below still counts as a
    // record and shows up as a failure in Summary.
    ++records_;
    if (line.ends_with(" - OK!") || line.ends_with(" - not written (dry run)")) {
        ++written_;
        return;
    }
    if (line.starts_with(kCannotFind)) {
        ++skipped_;
        const std::string name = line.substr(std::string(kCannotFind).size());
        // The name itself is checked first, so one that leaves the game folder is refused without
        // being looked up on disk. Of the rest, a file that exists although the run could not find
        // it counts as not opened, and only then is a name taken as not found.
        if (!StaysInsideGame(name) || LeadsOutside(base_, LocateGameFile(base_, name)))
            refused_.push_back(name);
        else if (FileExists(JoinPath(base_, name)) || FileExists(JoinPath(base_, ResolveGameFile(base_, name))))
            notOpened_.push_back(name);
        else
            notFound_.push_back(name);
        return;
    }
    if (line.starts_with(kErrorParsing)) {
        ++skipped_;
        // Keeps everything after the prefix, including any reason that follows the file name, and
        // the summary repeats it as it stands.
        unreadable_.push_back(line.substr(std::string(kErrorParsing).size()));
        return;
    }
    if (line.starts_with("--> Skipping")) ++skipped_;
}

std::string TRunTally::Summary(bool dryRun, const std::string& folder, bool gameDirGiven, int readOnly) const {
    std::string text = std::to_string(written_) + " of " + Count(static_cast<size_t>(records_), "texture", "textures") +
                       (dryRun ? " would be written" : " written");
    if (skipped_ > 0) text += ", " + std::to_string(skipped_) + " skipped";
    // With 5 records, 3 written and 1 skipped, 1 is left over as failed.
    const int failed = records_ - written_ - skipped_;
    if (failed > 0) text += ", " + std::to_string(failed) + " failed to write";
    if (!notFound_.empty())
        text += "; " + Count(notFound_.size(), "game file", "game files") + " not found: " + Joined(notFound_) +
                " (looked in " + folder + ", its models and txd folders, and the models and txd folders beside it)";
    if (!notOpened_.empty())
        text += "; " + Count(notOpened_.size(), "game file", "game files") +
                " could not be opened for writing (read-only, or held open by another program): " +
                Joined(notOpened_);
    if (!refused_.empty())
        text += "; " + Count(refused_.size(), "game-file name", "game-file names") +
                " refused, leading outside the game folder: " + Joined(refused_);
    if (!unreadable_.empty())
        text += "; " + Count(unreadable_.size(), "game file", "game files") + " could not be read: " +
                Joined(unreadable_);
    // What to do next, where one thing fits.
    const bool onlyNotFound = !notFound_.empty() && notOpened_.empty() && refused_.empty() && unreadable_.empty();
    // The folder hint needs a run that wrote nothing and had missing files as its only file
    // trouble; one texture written shows that the folder was at least partly right. The read-only
    // advice needs every unopened file to be read-only: with 2 unopened and 1 read-only it is left
    // out, since changing permissions would not be enough.
    if (written_ == 0 && onlyNotFound)
        text += gameDirGiven ? "; the mod's game files were not found in " + folder +
                                   ": is it the game folder, the one holding models and txd?"
                             : "; the mod's game files were not found in " + folder +
                                   ": give the game folder with --game-dir";
    else if (!notOpened_.empty() && readOnly == static_cast<int>(notOpened_.size()))
        text += notOpened_.size() == 1 ? "; the file is read-only: make it writable and apply again"
                                       : "; the files are read-only: make them writable and apply again";
    return text;
}

}  // namespace gta3::cli
