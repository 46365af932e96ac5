// A memory stream with a limit: what is written to it is held in memory up
// to `limit` bytes, and a write that would take it past the limit keeps the
// bytes up to it and raises EOutputLimit. Data from a mod (a manifest, a
// replacement texture) goes into such a stream, so an entry that claims, or
// expands to, far more than its use can take costs no more time or memory
// than the limit: the expansion stops at the first write past it.
#pragma once

#include <cstdint>
#include <vector>

#include "Exception.h"
#include "Stream.h"

namespace gta3 {

// A write past a TLimitedMemoryStream's limit.
GTA3_DECLARE_EXCEPTION(EOutputLimit, Exception);

class TLimitedMemoryStream final : public TStream {
public:
    explicit TLimitedMemoryStream(int64_t limit = 0, int64_t reserve = 0) { Reset(limit, reserve); }

    // Empties the stream and gives it a new limit (0 or more). `reserve`
    // bytes of room are taken up front (at most the limit, and at most
    // 4 MB); the memory already taken stays with the stream, so one stream
    // serves record after record without allocating and first touching
    // fresh memory for each.
    void Reset(int64_t limit, int64_t reserve);

    int64_t Read(void* buffer, int64_t count) override;
    // Takes every byte up to the limit; raises EOutputLimit, after keeping
    // those, if any byte would pass it.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    int64_t Limit() const { return limit_; }
    // True once a write has run into the limit.
    bool LimitReached() const { return limitReached_; }
    const std::vector<uint8_t>& Data() const { return data_; }
    // Hands the bytes over without copying them and leaves the stream empty
    // (the next Reset takes memory afresh).
    std::vector<uint8_t> TakeData();
    // Between records: takes `memory` to write into from the next Reset on,
    // and gives back the stream's own (both emptied).
    std::vector<uint8_t> ExchangeMemory(std::vector<uint8_t>&& memory);
    size_t Capacity() const { return data_.capacity(); }

private:
    static constexpr int64_t kReserveLimit = 4 << 20;

    int64_t limit_ = 0;
    bool limitReached_ = false;
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

}  // namespace gta3
