#include "CappedMemoryStream.h"

#include <algorithm>
#include <cstring>

namespace gta3 {

int64_t TCappedMemoryStream::Read(void* buffer, int64_t count) {
    const auto kept = static_cast<int64_t>(kept_.size());
    if (count <= 0 || position_ >= kept) return 0;
    const int64_t n = std::min(count, kept - position_);
    std::memcpy(buffer, kept_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

void TCappedMemoryStream::Reset(int64_t capacity) {
    capacity_ = std::max<int64_t>(capacity, 0);
    kept_.clear();
    // Room for what is likely to come, up to a limit: a capacity far beyond
    // what ever arrives need not be taken up front.
    kept_.reserve(static_cast<size_t>(std::min(capacity_, kReserveLimit)));
    size_ = 0;
    position_ = 0;
}

int64_t TCappedMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    const int64_t keptCount = std::min(end, capacity_) - position_;
    if (keptCount > 0) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // A position beyond the kept bytes leaves a gap of zeros; bytes that
        // land on kept ones overwrite them, the rest are appended.
        if (position_ > static_cast<int64_t>(kept_.size())) kept_.resize(static_cast<size_t>(position_));
        const int64_t overwritten = std::min(static_cast<int64_t>(kept_.size()) - position_, keptCount);
        if (overwritten > 0) std::memcpy(kept_.data() + position_, bytes, static_cast<size_t>(overwritten));
        kept_.insert(kept_.end(), bytes + overwritten, bytes + keptCount);
    }
    position_ = end;
    size_ = std::max(size_, end);
    return count;
}

int64_t TCappedMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::Current) base = position_;
    if (origin == TSeekOrigin::End) base = size_;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    position_ = target;
    return position_;
}

}  // namespace gta3
