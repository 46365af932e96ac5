// The frame every expansion method runs in, holding only what all methods
// share: a buffered byte source over the archive file (never read past the
// entry's stored bytes), a buffered sink into the caller's stream (written in
// whole 8192-byte blocks plus one final partial block, never past the output
// limit), the running sum of the output, the key combination of enciphered
// entries and the progress reports. Each method keeps its own state in its
// own decoder (Expanders.h); the method table picks the decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ArchiveErrors.h"
#include "Process.h"
#include "Stream.h"

namespace gta3 {

// Progress report: the handler may change the percentage; -1 asks to stop.
using TShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

class TModArchive;

class TCoderContext {
public:
    static constexpr int32_t kBufferSize = 8192;
    static constexpr int32_t kMaxOutput = 2147483647;
    // An output limit that no entry reaches.
    static constexpr int64_t kNoOutputLimit = INT64_MAX;

    TCoderContext();
    ~TCoderContext();
    TCoderContext(const TCoderContext&) = delete;
    TCoderContext& operator=(const TCoderContext&) = delete;

    // Sets the frame up for one entry, runs the method `methodNumber` on it
    // and flushes the output. Gives the computed checksum (the output sum).
    // `dest` takes at most `outputLimit` bytes: the block write that would
    // pass it writes the bytes up to it, the method stops at its next step
    // and LimitReached() tells so (the checksum is then of no use).
    int32_t RunCoder(const TModArchive& archive, TStream& dest, TStream& source, bool keyOnInput,
                     uint8_t methodNumber, int32_t count, int32_t inputLimit,
                     int64_t outputLimit = kNoOutputLimit);
    // True when the last RunCoder stopped at its output limit.
    bool LimitReached() const { return limitReached_; }
    // What the destination still takes after the last RunCoder.
    int64_t OutputRoom() const { return outputRoom_; }

    // The next input byte; at the end of the input 0, with EndOfInput() set.
    uint8_t NextByte() {
        if (inputPos_ == inputEnd_) return RefillAndTake();
        return TakeByte();
    }
    bool EndOfInput() const { return endOfInput_; }
    // True when input bytes are combined with the key as they are taken.
    bool KeyOnInput() const { return keyOnInput_; }

    // How many input bytes NextByte can give before it has to refill from
    // the source. Taking these early changes nothing the caller can see: no
    // read, no progress report, no yield.
    int32_t BufferedInput() const { return static_cast<int32_t>(inputEnd_ - inputPos_); }

    // For readers that take held bytes several at a time: the next eight
    // held bytes as one big-endian number (at least eight must be held), and
    // dropping n of them. Neither applies the key; a caller checks KeyOnInput().
    uint64_t PeekHeld64() const {
        uint64_t bytes = 0;
        for (int n = 0; n < 8; ++n) bytes = bytes << 8 | inputPos_[n];
        return bytes;
    }
    void DropHeld(int32_t n) { inputPos_ += n; }

    // Appends one byte to the output. Once the output limit is reached the
    // bytes still put (the rest of a match or run) go nowhere.
    void PutByte(uint8_t byte) {
        if (outputAllowance_ <= 0) throw EUnableToCompress();
        --outputAllowance_;
        if (outputPos_ == outputEnd_) FlushFullBlock();
        *outputPos_++ = byte;
        outputSum_ += byte;
    }

    static int32_t ProgressPercent(int32_t done, int32_t total);

private:
    uint8_t TakeByte() {
        const uint8_t byte = *inputPos_++;
        return keyOnInput_ ? KeyXor(byte) : byte;
    }
    // `byte` combined with the next of the four key bytes.
    uint8_t KeyXor(uint8_t byte) {
        const uint8_t result = byte ^ keyBytes_[keyIndex_];
        keyIndex_ = (keyIndex_ + 1) & 3;
        return result;
    }
    uint8_t RefillAndTake();
    void FlushFullBlock();
    // Hands `count` output bytes to the destination, as far as the output
    // limit lets them.
    void WriteOut(const uint8_t* bytes, int64_t count);
    void ReleaseBuffers();

    bool endOfInput_ = false;
    uint32_t outputSum_ = 0;  // wraps modulo 2^32
    int32_t inputRemaining_ = 0;
    int32_t bytesPulled_ = 0;
    bool keyOnInput_ = false;
    uint8_t keyBytes_[4] = {0, 0, 0, 0};
    unsigned keyIndex_ = 0;
    int32_t outputAllowance_ = 0;
    int64_t outputRoom_ = 0;  // bytes the destination still takes
    bool limitReached_ = false;
    TShowProgressEvent progress_;

    std::unique_ptr<uint8_t[]> input_;
    std::unique_ptr<uint8_t[]> output_;
    const uint8_t* inputPos_ = nullptr;
    const uint8_t* inputEnd_ = nullptr;
    uint8_t* outputPos_ = nullptr;
    uint8_t* outputEnd_ = nullptr;
    TStream* source_ = nullptr;
    TStream* dest_ = nullptr;
};

}  // namespace gta3
