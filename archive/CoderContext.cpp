#include "CoderContext.h"

#include <algorithm>
#include <cstring>

#include "MethodTable.h"
#include "ModArchive.h"

namespace gta3 {

namespace {

// The sum of n bytes modulo 2^32, eight at a time: the even and the odd
// bytes of each word go into four 16-bit lanes, which 128 words cannot
// overflow (128 * 2 * 255 < 65536).
uint32_t ByteSum(const uint8_t* p, size_t n) {
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFu;
    uint32_t total = 0;
    while (n >= 8) {
        const size_t words = std::min<size_t>(n / 8, 128);
        uint64_t lanes = 0;
        for (size_t i = 0; i < words; ++i) {
            uint64_t word;
            std::memcpy(&word, p + 8 * i, sizeof word);
            lanes += (word & kLow) + ((word >> 8) & kLow);
        }
        total += static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                       (lanes >> 48));
        p += 8 * words;
        n -= 8 * words;
    }
    while (n-- > 0) total += *p++;
    return total;
}

}  // namespace

TCoderContext::TCoderContext() = default;
TCoderContext::~TCoderContext() = default;

int32_t TCoderContext::ProgressPercent(int32_t done, int32_t total) {
    if (total <= 100000) return done * 100 / total;
    return done / (total / 100);
}

int32_t TCoderContext::RunCoder(const TModArchive& archive, TStream& dest, TStream& source,
                                bool keyOnInput, uint8_t methodNumber, int32_t count,
                                int32_t inputLimit, int64_t outputLimit) {
    limitReached_ = false;
    outputRoom_ = std::max<int64_t>(outputLimit, 0);
    progress_ = archive.OnShowProgress;
    if (progress_) {
        int32_t percent = 0;
        progress_(percent);
        if (percent == -1) return 0;
    }

    source_ = &source;
    dest_ = &dest;
    struct BufferGuard {
        TCoderContext& context;
        ~BufferGuard() { context.ReleaseBuffers(); }
    } guard{*this};
    // The buffers stay with the frame from entry to entry: a run expands
    // many small entries, and fresh memory costs more to touch than to keep.
    if (!input_) {
        input_.reset(new uint8_t[kBufferSize]);
        inputSize_ = kBufferSize;
    }
    if (!output_) output_.reset(new uint8_t[kBufferSize]);
    pieceSize_ = kBufferSize;
    pieceStart_ = 0;
    inputPos_ = inputEnd_ = input_.get();
    outputPos_ = output_.get();
    outputEnd_ = output_.get() + kBufferSize;
    bulkStart_ = bulkPos_ = nullptr;
    writing_ = false;

    endOfInput_ = false;
    inputLimit_ = inputLimit;
    inputRemaining_ = inputLimit;
    outputSum_ = 0;
    bytesPulled_ = 0;
    outputAllowance_ = kMaxOutput;
    // The output limit is met when the block that passes it is written,
    // which happens as the first byte after that block is made.
    limitStop_ = outputRoom_ >= (int64_t{1} << 40) ? INT64_MAX : (outputRoom_ / kBufferSize + 1) * kBufferSize + 1;

    keyOnInput_ = keyOnInput && archive.Key != 0;
    const auto key = static_cast<uint32_t>(archive.Key);
    for (int i = 0; i < 4; ++i) keyBytes_[i] = static_cast<uint8_t>(key >> (8 * i));

    // The caller's own method (3) and the numbers 5..255 expand nothing.
    const TMethod* method = MethodByNumber(methodNumber);
    if (method != nullptr && method->Expand != nullptr) {
        try {
            method->Expand(*this, count);
        } catch (...) {
            if (bulkStart_ != nullptr && !writing_) FinishOutputOnError();
            throw;
        }
    }
    if (bulkStart_ != nullptr) FinishOutput();
    const auto checksum = static_cast<int32_t>(outputSum_);

    if (outputPos_ != output_.get()) WriteOut(output_.get(), outputPos_ - output_.get());
    if (pieceSize_ != kBufferSize && !limitReached_) PutPosition();
    ReleaseBuffers();
    // A stopped expansion ends where it stopped: no closing report.
    if (limitReached_) return checksum;

    if (progress_) {
        int32_t percent = 100;
        progress_(percent);
    }
    return checksum;
}

void TCoderContext::ReleaseBuffers() {
    inputPos_ = inputEnd_ = nullptr;
    outputPos_ = outputEnd_ = nullptr;
    bulkStart_ = bulkPos_ = nullptr;
    source_ = dest_ = nullptr;
}

void TCoderContext::TakeLargePieces() {
    if (progress_ || pieceSize_ == kLargePiece) return;
    // Before the first read only: the held piece stays where it is.
    if (inputLimit_ - inputRemaining_ != 0) return;
    if (inputSize_ < kLargePiece) {
        input_.reset(new uint8_t[kLargePiece]);
        inputSize_ = kLargePiece;
    }
    inputPos_ = inputEnd_ = input_.get();
    pieceSize_ = kLargePiece;
}

bool TCoderContext::Refill() {
    endOfInput_ = true;
    if (inputRemaining_ <= 0) return false;
    const int32_t wanted = std::min(pieceSize_, inputRemaining_);
    uint8_t* const piece = input_.get();
    const auto n = static_cast<int32_t>(source_->Read(piece, wanted));
    inputRemaining_ -= n;
    if (n == 0) return false;
    pieceStart_ = inputLimit_ - inputRemaining_ - n;
    if (keyOnInput_) {
        // Byte i of the stored bytes is combined with key byte i mod 4.
        for (int32_t i = 0; i < n; ++i) piece[i] ^= keyBytes_[(pieceStart_ + i) & 3];
    }
    inputPos_ = piece;
    inputEnd_ = piece + n;
    if (progress_) {
        bytesPulled_ += n;
        int32_t percent = ProgressPercent(bytesPulled_, bytesPulled_ + inputRemaining_);
        progress_(percent);
        if (percent == -1) return false;
    }
    YieldProcessor();
    endOfInput_ = false;
    return true;
}

uint8_t TCoderContext::RefillAndTake() {
    if (!Refill()) return 0;
    return *inputPos_++;
}

// With large pieces the source has been read further than 8192-byte pieces
// would have read it: those end with the piece that holds the last byte
// taken (or where the stored bytes or the file end).
void TCoderContext::PutPosition() {
    const int64_t read = int64_t{inputLimit_} - inputRemaining_;
    const int64_t taken = pieceStart_ + (inputPos_ - input_.get());
    const int64_t pieces = (taken + kBufferSize - 1) / kBufferSize * kBufferSize;
    if (pieces < read) source_->Seek(pieces - read, TSeekOrigin::Current);
}

void TCoderContext::FlushFullBlock() {
    YieldProcessor();
    WriteOut(output_.get(), kBufferSize);
    outputPos_ = output_.get();
}

// The limit is met where the output reaches the destination, block by block:
// what the method decodes before that write (a damaged block header
// included) happens as it would without a limit. From there on the input
// ends for the method, so the methods that run until it ends (stored,
// run-length) stop at their next byte without a test of their own; the
// methods that run to the entry's size test LimitReached once per symbol
// (or stop at OutputGoal).
void TCoderContext::WriteOut(const uint8_t* bytes, int64_t count) {
    if (limitReached_) return;
    writing_ = true;
    if (count > outputRoom_) {
        if (outputRoom_ > 0) dest_->WriteBuffer(bytes, outputRoom_);
        outputRoom_ = 0;
        limitReached_ = true;
        inputPos_ = inputEnd_;
        inputRemaining_ = 0;
    } else {
        dest_->WriteBuffer(bytes, count);
        outputRoom_ -= count;
    }
    writing_ = false;
}

// --- Bulk output -------------------------------------------------------------

namespace {
// Room past the goal: one step of any method (an LH5 match is the longest,
// 256 bytes) and the slack of word-sized copies.
constexpr int32_t kStepRoom = 256;
}  // namespace

uint8_t* TCoderContext::BeginOutput(uint8_t fill) {
    if (!bulk_) bulk_.reset(new uint8_t[kOutputHistory + kOutputRoom + kStepRoom + kOutputSlack]);
    std::memset(bulk_.get(), fill, kOutputHistory);
    bulkStart_ = bulk_.get() + kOutputHistory;
    bulkPos_ = bulkStart_;
    bulkSummed_ = bulkWritten_ = bulkStart_;
    bulkOffset_ = 0;
    return bulkStart_;
}

uint8_t* TCoderContext::OutputGoal(int64_t count, int32_t maxSymbol) const {
    const int64_t stop = std::max<int64_t>(StopAt(count) - bulkOffset_, 0);
    int64_t room = kOutputRoom + kStepRoom - std::min(maxSymbol, kStepRoom);
    // With progress reported, each block is written as soon as the byte
    // after it is made, before the method reads on: the reports then fall
    // between the same writes as byte by byte.
    if (progress_) room = std::min<int64_t>(room, (bulkWritten_ - bulkStart_) + kBufferSize + 1);
    return bulkStart_ + std::min(stop, room);
}

void TCoderContext::TakeOutput(const uint8_t* pos, bool final) {
    outputSum_ += ByteSum(bulkSummed_, static_cast<size_t>(pos - bulkSummed_));
    bulkSummed_ = pos;
    while (pos - bulkWritten_ > kBufferSize) {
        WriteOut(bulkWritten_, kBufferSize);
        bulkWritten_ += kBufferSize;
    }
    if (final && pos != bulkWritten_) {
        WriteOut(bulkWritten_, pos - bulkWritten_);
        bulkWritten_ = pos;
    }
}

uint8_t* TCoderContext::DrainOutput(uint8_t* pos) {
    bulkPos_ = pos;
    if (Made(pos) > kMaxOutput) FinishOutput();  // raises
    YieldProcessor();
    TakeOutput(pos, false);
    // Keep the unwritten bytes and the window behind them.
    const auto shift = bulkWritten_ - bulkStart_;
    const uint8_t* keep = bulkWritten_ - kOutputHistory;
    std::memmove(bulk_.get(), keep, static_cast<size_t>(pos - keep));
    bulkOffset_ += shift;
    bulkWritten_ = bulkStart_;
    bulkPos_ = pos - shift;
    bulkSummed_ = bulkPos_;
    return bulkPos_;
}

// A method that made more than kMaxOutput bytes raises where byte by byte
// it would have: at the byte past the allowance, the blocks before written.
void TCoderContext::FinishOutput() {
    if (Made(bulkPos_) > kMaxOutput) {
        TakeOutput(bulkStart_ + (kMaxOutput - bulkOffset_), false);
        throw EUnableToCompress();
    }
    TakeOutput(bulkPos_, true);
}

void TCoderContext::FinishOutputOnError() {
    const int64_t made = std::min<int64_t>(Made(bulkPos_), kMaxOutput);
    TakeOutput(bulkStart_ + (made - bulkOffset_), false);
}

}  // namespace gta3
