// A memory stream that keeps only its first `capacity` bytes: bytes written
// beyond are counted in Size() but not stored, so what a record holds in
// memory is bounded by what it can use, however long the data turns out.
#pragma once

#include <cstdint>
#include <vector>

#include "Stream.h"

namespace gta3 {

class TCappedMemoryStream final : public TStream {
public:
    explicit TCappedMemoryStream(int64_t capacity = 0) { Reset(capacity); }

    // Empties the stream and gives it a new capacity. The memory already
    // taken stays with the stream (grown to the capacity, up to 4 MB), so
    // one stream serves record after record without allocating (and first
    // touching) fresh memory for each.
    void Reset(int64_t capacity);

    // Reads only from the kept bytes.
    int64_t Read(void* buffer, int64_t count) override;
    // Takes every byte; keeps those that fall below the capacity. Writing at
    // the end appends without clearing the memory first.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }

    int64_t Capacity() const { return capacity_; }
    const std::vector<uint8_t>& Kept() const { return kept_; }

private:
    static constexpr int64_t kReserveLimit = 4 << 20;

    int64_t capacity_ = 0;
    std::vector<uint8_t> kept_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

}  // namespace gta3
