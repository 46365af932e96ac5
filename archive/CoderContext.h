// The frame every expansion method runs in: a buffered byte source over the
// archive file (never read past the entry's stored bytes), a buffered sink
// into the caller's stream (written in whole 8192-byte blocks plus one final
// partial block), the running sum of the output, the key combination of
// enciphered entries and the progress reports.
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

    TCoderContext();
    ~TCoderContext();
    TCoderContext(const TCoderContext&) = delete;
    TCoderContext& operator=(const TCoderContext&) = delete;

    // Sets the context up for one entry, runs the method `methodNumber` on it
    // and flushes the output. Gives the computed checksum (the output sum).
    int32_t RunCoder(const TModArchive& archive, TStream& dest, TStream& source, bool keyOnInput,
                     uint8_t methodNumber, int32_t count, int32_t inputLimit);

    // The next input byte; at the end of the input 0, with EndOfInput set.
    uint8_t NextByte() {
        if (inputPos_ == inputEnd_) return RefillAndTake();
        return TakeByte();
    }

    // How many input bytes NextByte can give before it has to refill from
    // the source. Taking these early changes nothing the caller can see: no
    // read, no progress report, no yield.
    int32_t BufferedInput() const { return static_cast<int32_t>(inputEnd_ - inputPos_); }

    // For readers that take held bytes several at a time: the next eight
    // held bytes as one big-endian number (at least eight must be held), and
    // dropping n of them. Neither applies the key; a caller checks KeyOnInput.
    uint64_t PeekHeld64() const {
        uint64_t bytes = 0;
        for (int n = 0; n < 8; ++n) bytes = bytes << 8 | inputPos_[n];
        return bytes;
    }
    void DropHeld(int32_t n) { inputPos_ += n; }

    // Appends one byte to the output.
    void PutByte(uint8_t byte) {
        if (OutputAllowance <= 0) throw EUnableToCompress();
        --OutputAllowance;
        if (outputPos_ == outputEnd_) FlushFullBlock();
        *outputPos_++ = byte;
        OutputSum += byte;
    }

    // `byte` combined with the next of the four key bytes.
    uint8_t KeyXor(uint8_t byte) {
        const uint8_t result = byte ^ KeyBytes[KeyIndex];
        KeyIndex = static_cast<int16_t>((KeyIndex + 1) & 3);
        return result;
    }

    static int32_t ProgressPercent(int32_t done, int32_t total);

    // The methods. Stored and run-length run until EndOfInput; LZH and LH5
    // produce `count` bytes (a final match may run past it).
    void ExpandStored();
    void ExpandRle();
    void ExpandLzh(int32_t count);
    void ExpandLh5(int32_t count);

    bool EndOfInput = false;
    uint8_t PreviousByte = 0;
    int32_t RunCount = 0;
    uint32_t OutputSum = 0;  // wraps modulo 2^32
    int32_t InputRemaining = 0;
    int32_t BytesPulled = 0;
    bool KeyOnInput = false;
    uint8_t KeyBytes[4] = {0, 0, 0, 0};
    int16_t KeyIndex = 0;
    int32_t OutputAllowance = 0;
    TShowProgressEvent Progress;

private:
    uint8_t TakeByte() {
        const uint8_t byte = *inputPos_++;
        return KeyOnInput ? KeyXor(byte) : byte;
    }
    uint8_t RefillAndTake();
    void FlushFullBlock();
    void ReleaseBuffers();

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
