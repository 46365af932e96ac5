#include "CoderContext.h"

#include <algorithm>

#include "MethodTable.h"
#include "ModArchive.h"

namespace gta3 {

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
    input_ = std::make_unique<uint8_t[]>(kBufferSize);
    output_ = std::make_unique<uint8_t[]>(kBufferSize);
    inputPos_ = inputEnd_ = input_.get();
    outputPos_ = output_.get();
    outputEnd_ = output_.get() + kBufferSize;

    endOfInput_ = false;
    inputRemaining_ = inputLimit;
    outputSum_ = 0;
    bytesPulled_ = 0;
    outputAllowance_ = kMaxOutput;

    keyOnInput_ = keyOnInput && archive.Key != 0;
    const auto key = static_cast<uint32_t>(archive.Key);
    for (int i = 0; i < 4; ++i) keyBytes_[i] = static_cast<uint8_t>(key >> (8 * i));
    keyIndex_ = 0;

    // The caller's own method (3) and the numbers 5..255 expand nothing.
    const TMethod* method = MethodByNumber(methodNumber);
    if (method != nullptr && method->Expand != nullptr) method->Expand(*this, count);
    const auto checksum = static_cast<int32_t>(outputSum_);

    if (outputPos_ != output_.get()) WriteOut(output_.get(), outputPos_ - output_.get());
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
    input_.reset();
    output_.reset();
    inputPos_ = inputEnd_ = nullptr;
    outputPos_ = outputEnd_ = nullptr;
    source_ = dest_ = nullptr;
}

uint8_t TCoderContext::RefillAndTake() {
    endOfInput_ = true;
    if (inputRemaining_ <= 0) return 0;
    const int32_t wanted = std::min(kBufferSize, inputRemaining_);
    const auto n = static_cast<int32_t>(source_->Read(input_.get(), wanted));
    inputRemaining_ -= n;
    if (n == 0) return 0;
    inputPos_ = input_.get();
    inputEnd_ = input_.get() + n;
    if (progress_) {
        bytesPulled_ += n;
        int32_t percent = ProgressPercent(bytesPulled_, bytesPulled_ + inputRemaining_);
        progress_(percent);
        if (percent == -1) return 0;
    }
    YieldProcessor();
    endOfInput_ = false;
    return TakeByte();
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
// methods that run to the entry's size test LimitReached once per symbol.
void TCoderContext::WriteOut(const uint8_t* bytes, int64_t count) {
    if (limitReached_) return;
    if (count > outputRoom_) {
        if (outputRoom_ > 0) dest_->WriteBuffer(bytes, outputRoom_);
        outputRoom_ = 0;
        limitReached_ = true;
        inputPos_ = inputEnd_;
        inputRemaining_ = 0;
        return;
    }
    dest_->WriteBuffer(bytes, count);
    outputRoom_ -= count;
}

}  // namespace gta3
