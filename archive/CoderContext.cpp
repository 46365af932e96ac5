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
                                int32_t inputLimit) {
    Progress = archive.OnShowProgress;
    if (Progress) {
        int32_t percent = 0;
        Progress(percent);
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

    EndOfInput = false;
    PreviousByte = 0;
    RunCount = 0;
    InputRemaining = inputLimit;
    OutputSum = 0;
    BytesPulled = 0;
    OutputAllowance = kMaxOutput;

    KeyOnInput = keyOnInput && archive.Key != 0;
    const auto key = static_cast<uint32_t>(archive.Key);
    for (int i = 0; i < 4; ++i) KeyBytes[i] = static_cast<uint8_t>(key >> (8 * i));
    KeyIndex = 0;

    // The caller's own method (3) and the numbers 5..255 expand nothing.
    const TMethod* method = MethodByNumber(methodNumber);
    if (method != nullptr && method->Expand != nullptr) method->Expand(*this, count);
    const auto checksum = static_cast<int32_t>(OutputSum);

    if (outputPos_ != output_.get()) dest.WriteBuffer(output_.get(), outputPos_ - output_.get());
    ReleaseBuffers();

    if (Progress) {
        int32_t percent = 100;
        Progress(percent);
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
    EndOfInput = true;
    if (InputRemaining <= 0) return 0;
    const int32_t wanted = std::min(kBufferSize, InputRemaining);
    const auto n = static_cast<int32_t>(source_->Read(input_.get(), wanted));
    InputRemaining -= n;
    if (n == 0) return 0;
    inputPos_ = input_.get();
    inputEnd_ = input_.get() + n;
    if (Progress) {
        BytesPulled += n;
        int32_t percent = ProgressPercent(BytesPulled, BytesPulled + InputRemaining);
        Progress(percent);
        if (percent == -1) return 0;
    }
    YieldProcessor();
    EndOfInput = false;
    return TakeByte();
}

void TCoderContext::FlushFullBlock() {
    YieldProcessor();
    dest_->WriteBuffer(output_.get(), kBufferSize);
    outputPos_ = output_.get();
}

}  // namespace gta3
