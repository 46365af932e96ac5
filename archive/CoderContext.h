// The frame every expansion method runs in, holding only what all methods
// share: a buffered byte source over the archive file (never read past the
// entry's stored bytes), a sink into the caller's stream (written in whole
// 8192-byte blocks plus one final partial block, never past the output
// limit), the running sum of the output, the key combination of enciphered
// entries and the progress reports. Each method keeps its own state in its
// own decoder (Expanders.h); the method table picks the decoder.
//
// Methods take their input either byte by byte (NextByte) or straight from
// the held bytes (HeldBegin .. HeldEnd, Refill), and write their output
// either byte by byte (PutByte) or straight into the frame's output buffer,
// where the bytes already written serve as the method's window
// (BeginOutput, OutputGoal, DrainOutput). Whichever way, the destination
// and the source see the same as with the byte-by-byte calls:
//   - input is read in pieces of 8192 bytes, each read when the method asks
//     for its first byte. A method may ask for larger pieces (TakeLargePieces,
//     honoured unless progress is reported, once per piece); the source is
//     then put back at the end to where 8192-byte pieces would have left it,
//     given the bytes the method really took (those it took early it hands
//     back with GiveBackHeld);
//   - output reaches the destination block by block, each block once the
//     first byte after it is made (without progress reports, later: several
//     blocks after each other, which only the order of reads and writes
//     tells apart); when a method raises, the blocks made before are written
//     first, as they would have been.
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
    // Input pieces of methods that take their bytes in bulk (a multiple of
    // kBufferSize).
    static constexpr int32_t kLargePiece = 32 * kBufferSize;
    // Output buffer: the window behind the first byte, the room a method
    // writes into before it drains, and slack past the room that word-sized
    // copies may overwrite.
    static constexpr int32_t kOutputHistory = 8192;
    static constexpr int32_t kOutputRoom = 32 * kBufferSize;
    static constexpr int32_t kOutputSlack = 64;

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

    // --- Input ---------------------------------------------------------------

    // The next input byte; at the end of the input 0, with EndOfInput() set.
    uint8_t NextByte() {
        if (inputPos_ == inputEnd_) return RefillAndTake();
        return *inputPos_++;
    }
    bool EndOfInput() const { return endOfInput_; }

    // How many input bytes NextByte can give before it has to refill from
    // the source. Taking these early changes nothing the caller can see: no
    // read, no progress report, no yield. Held bytes are already combined
    // with the key.
    int32_t BufferedInput() const { return static_cast<int32_t>(inputEnd_ - inputPos_); }

    // Bulk input: the held bytes, and where the method has got to in them.
    const uint8_t* HeldBegin() const { return inputPos_; }
    const uint8_t* HeldEnd() const { return inputEnd_; }
    void SetHeldBegin(const uint8_t* pos) { inputPos_ = pos; }
    // Once every held byte is taken: reads the next piece, as NextByte does
    // when it needs a byte. False when the input has ended (EndOfInput());
    // nothing is held then.
    bool Refill();
    // Asks for pieces of kLargePiece bytes from now on, unless progress is
    // reported. Only for methods that keep to the rule above: a byte is
    // taken from a new piece only when the 8192-byte reading would need it.
    void TakeLargePieces();
    // Hands back the last `n` held bytes taken (at most those taken from
    // the current piece): bytes taken early, which the method never needed.
    void GiveBackHeld(int32_t n) { inputPos_ -= n; }

    // --- Output --------------------------------------------------------------

    // Appends one byte to the output. Once the output limit is reached the
    // bytes still put (the rest of a match or run) go nowhere.
    void PutByte(uint8_t byte) {
        if (outputAllowance_ <= 0) throw EUnableToCompress();
        --outputAllowance_;
        if (outputPos_ == outputEnd_) FlushFullBlock();
        *outputPos_++ = byte;
        outputSum_ += byte;
    }

    // Bulk output (instead of PutByte, never both in one entry). Gives where
    // the method writes its first byte; the kOutputHistory bytes before it
    // hold `fill`. Whatever it writes stays readable for kOutputHistory bytes
    // behind its write position, also across DrainOutput.
    uint8_t* BeginOutput(uint8_t fill);
    // Where the method must pause: at the byte where it stops for good (once
    // `count` bytes are made, or at the output limit, as LimitReached tells a
    // byte-by-byte method), or earlier where its room ends. Writing starts
    // before the goal, and one symbol of up to `maxSymbol` bytes (256 at
    // most), plus kOutputSlack, may run past it.
    uint8_t* OutputGoal(int64_t count, int32_t maxSymbol) const;
    // True when a method that has written up to `pos` is done.
    bool OutputDone(const uint8_t* pos, int64_t count) const { return Made(pos) >= StopAt(count); }
    // Takes the bytes written up to `pos` and makes room; gives the new write
    // position (the window behind it moved along).
    uint8_t* DrainOutput(uint8_t* pos);
    // Records how far the method has written, before anything that can
    // raise (a refill, a block header): if it raises, the blocks made until
    // then are written first.
    void SetOutputPos(uint8_t* pos) { bulkPos_ = pos; }

    static int32_t ProgressPercent(int32_t done, int32_t total);

private:
    uint8_t RefillAndTake();
    void FlushFullBlock();
    // Hands `count` output bytes to the destination, as far as the output
    // limit lets them.
    void WriteOut(const uint8_t* bytes, int64_t count);
    void ReleaseBuffers();

    // Bulk output: bytes made so far up to `pos`; the byte at which the
    // method stops for good; the sum and the writes of the bytes up to
    // `pos`, in whole blocks (all, when `final`).
    int64_t Made(const uint8_t* pos) const { return bulkOffset_ + (pos - bulkStart_); }
    int64_t StopAt(int64_t count) const { return count < limitStop_ ? count : limitStop_; }
    void TakeOutput(const uint8_t* pos, bool final);
    // Ends bulk output normally, or before a method's exception leaves.
    void FinishOutput();
    void FinishOutputOnError();
    void PutPosition();

    bool endOfInput_ = false;
    uint32_t outputSum_ = 0;  // wraps modulo 2^32
    int32_t inputLimit_ = 0;
    int32_t inputRemaining_ = 0;
    int32_t bytesPulled_ = 0;
    int32_t pieceSize_ = kBufferSize;
    int32_t inputSize_ = 0;  // bytes input_ holds
    int32_t pieceStart_ = 0;  // input offset of the held piece's first byte
    bool keyOnInput_ = false;
    uint8_t keyBytes_[4] = {0, 0, 0, 0};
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

    // Bulk output. bulkStart_ (kOutputHistory bytes into bulk_) is the
    // output's byte bulkOffset_, a multiple of kBufferSize; the bytes from
    // bulkStart_ to bulkWritten_ are written, those to bulkSummed_ summed.
    std::unique_ptr<uint8_t[]> bulk_;
    uint8_t* bulkStart_ = nullptr;
    uint8_t* bulkPos_ = nullptr;
    const uint8_t* bulkSummed_ = nullptr;
    const uint8_t* bulkWritten_ = nullptr;
    int64_t bulkOffset_ = 0;
    int64_t limitStop_ = 0;  // the byte whose making reaches the output limit
    bool writing_ = false;   // inside a destination write
};

}  // namespace gta3
