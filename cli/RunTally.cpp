#include "RunTally.h"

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

}  // namespace

void TRunTally::Record(const TRecordOutcome& outcome) {
    ++records_;
    switch (outcome.Kind) {
    case TRecordKind::Written:
    case TRecordKind::WouldBeWritten:
        ++written_;
        return;
    case TRecordKind::WriteFailed:
        return;
    case TRecordKind::GameFileMissing:
        notFound_.push_back(outcome.Subject);
        break;
    case TRecordKind::GameFileReadOnly:
        ++readOnly_;
        [[fallthrough]];
    case TRecordKind::GameFileInUse:
    case TRecordKind::GameFileNotOpened:
        notOpened_.push_back(outcome.Subject);
        break;
    case TRecordKind::GameFileRefused:
        refused_.push_back(outcome.Subject);
        break;
    case TRecordKind::GameFileUnreadable:
        unreadable_.push_back(outcome.Subject);
        break;
    default:  // skipped for a reason of the mod's own, or of its group
        break;
    }
    ++skipped_;
}

std::string TRunTally::Summary(bool dryRun, const std::string& folder, bool gameDirGiven) const {
    std::string text = std::to_string(written_) + " of " + Count(static_cast<size_t>(records_), "texture", "textures") +
                       (dryRun ? " would be written" : " written");
    if (skipped_ > 0) text += ", " + std::to_string(skipped_) + " skipped";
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
    if (written_ == 0 && onlyNotFound)
        text += gameDirGiven ? "; the mod's game files were not found in " + folder +
                                   ": is it the game folder, the one holding models and txd?"
                             : "; the mod's game files were not found in " + folder +
                                   ": give the game folder with --game-dir";
    else if (!notOpened_.empty() && readOnly_ == static_cast<int>(notOpened_.size()))
        text += notOpened_.size() == 1 ? "; the file is read-only: make it writable and apply again"
                                       : "; the files are read-only: make them writable and apply again";
    return text;
}

}  // namespace gta3::cli
