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

int64_t TCappedMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    const int64_t keptEnd = std::min(end, capacity_);
    if (keptEnd > position_) {
        if (keptEnd > static_cast<int64_t>(kept_.size())) kept_.resize(static_cast<size_t>(keptEnd));
        std::memcpy(kept_.data() + position_, buffer, static_cast<size_t>(keptEnd - position_));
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
