/*
 * Hashes a file piecewise: the calling thread reads, a worker updates the digest, and Finish
 * drains what earlier Feed calls left.
 */
#include "ModHashAhead.h"

#include <vector>

namespace gta3 {

TModHashAhead::TModHashAhead(TFileSystem& fs, const std::string& modPath, TWorkerThread& hasher) : hasher_(hasher) {
    try {
        file_ = fs.Open(modPath, TFileMode::ReadDenyWrite);
    } catch (const std::exception&) {
        failed_ = true;
    }
    Feed(false);
}

void TModHashAhead::Feed(bool toTheEnd) {
    while (file_ && (toTheEnd || posted_ < kPiecesAhead)) {
        // Only a toTheEnd call gets here with a full queue; waiting caps the memory held at four 1
        // MiB pieces.
        if (posted_ >= kPiecesAhead) hasher_.Wait();
        auto piece = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(kPiece));
        int64_t got = 0;
        try {
            got = file_->ReadAt(at_, piece->data(), kPiece);
        } catch (const std::exception&) {
            failed_ = true;
        }
        // A throw leaves got at 0, so errors end here too; without file_, later calls do nothing.
        if (got <= 0) {
            file_.reset();
            break;
        }
        piece->resize(static_cast<size_t>(got));
        at_ += got;
        ++posted_;
        hasher_.Post([this, piece] {
            hash_.Update(piece->data(), piece->size());
            --posted_;
        });
    }
}

TSha256Digest TModHashAhead::Finish() {
    Feed(true);
    hasher_.Wait();
    // A read error midway discards the partial digest.
    return failed_ ? TSha256Digest{} : hash_.Finish();
}

}  // namespace gta3
