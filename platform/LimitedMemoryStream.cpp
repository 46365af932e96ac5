/*
 * Keeps one growable byte vector and one position that reads, writes and seeks share, so reading
 * back what was written takes a seek first. Emptying the vector leaves its capacity in place,
 * while TakeData and ExchangeMemory move the buffer itself out. Neither of those two touches the
 * limit or the reached flag; Reset sets both anew.
 */
#include "LimitedMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace gta3 {

void TLimitedMemoryStream::Reset(int64_t limit, int64_t reserve) {
    limit_ = std::max<int64_t>(limit, 0);
    limitReached_ = false;
    data_.clear();
    // A limit of 100 with a reserve of 500 reserves 100 bytes; a negative reserve takes none.
    data_.reserve(static_cast<size_t>(std::clamp<int64_t>(reserve, 0, std::min(limit_, kReserveLimit))));
    position_ = 0;
}

std::vector<uint8_t> TLimitedMemoryStream::TakeData() {
    std::vector<uint8_t> data = std::move(data_);
    data_.clear();
    position_ = 0;
    return data;
}

std::vector<uint8_t> TLimitedMemoryStream::ExchangeMemory(std::vector<uint8_t>&& memory) {
    std::vector<uint8_t> own = std::move(data_);
    own.clear();
    data_ = std::move(memory);
    data_.clear();
    position_ = 0;
    return own;
}

int64_t TLimitedMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    if (count <= 0 || position_ >= size) return 0;
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TLimitedMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // With limit 10, position 8 and count 5, two bytes are kept and then the call throws. At or
    // past the limit this is 0, so no gap is filled there.
    const int64_t taken = std::clamp<int64_t>(limit_ - position_, 0, count);
    if (taken > 0) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // A position beyond the end leaves a gap of zeros; bytes that land
        // on held ones overwrite them, the rest are appended.
        if (position_ > Size()) data_.resize(static_cast<size_t>(position_));
        // Never negative after the resize above. With 6 bytes held, position 4 and 5 taken, 2
        // overwrite and 3 are appended.
        const int64_t overwritten = std::min(Size() - position_, taken);
        if (overwritten > 0) std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(overwritten));
        data_.insert(data_.end(), bytes + overwritten, bytes + taken);
        position_ += taken;
    }
    if (taken < count) {
        limitReached_ = true;
        throw EOutputLimit("Output limit of " + std::to_string(limit_) + " bytes reached");
    }
    return count;
}

int64_t TLimitedMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    return MovePosition(position_, offset, origin);
}

}  // namespace gta3
