/*
 * Whatever the run says goes straight to the observer while waiting_ is zero; otherwise it is
 * queued with the number of records that waited. StartWriting, SayHeldBefore and SayRestHeld,
 * called in that order, let the queue out among the written records.
 */
#include "HeldLog.h"

#include "Exception.h"

namespace gta3 {

void THeldLog::Say(const std::string& line) {
    if (waiting_ == 0) return observer_.AddLogLine(line);
    THeld& held = held_.emplace_back();
    held.After = waiting_;
    held.Outcome.Line = line;
}

void THeldLog::Explain(const std::string& line, const std::exception& error) {
    const std::string text = line + ": " + DescribeError(error);
    if (waiting_ == 0) return observer_.Reason(text);
    THeld& held = held_.emplace_back();
    held.After = waiting_;
    held.Kind = THeld::TKind::Reason;
    held.Outcome.Line = text;
}

void THeldLog::Report(const TRecordOutcome& outcome) {
    if (waiting_ == 0) return observer_.RecordOutcome(outcome);
    held_.push_back({waiting_, THeld::TKind::Outcome, outcome});
}

void THeldLog::Release(const THeld& held) {
    switch (held.Kind) {
    case THeld::TKind::Line:
        return observer_.AddLogLine(held.Outcome.Line);
    case THeld::TKind::Reason:
        return observer_.Reason(held.Outcome.Line);
    case THeld::TKind::Outcome:
        return observer_.RecordOutcome(held.Outcome);
    }
}

void THeldLog::StartWriting() {
    writing_ = std::move(held_);
    held_.clear();
    said_ = 0;
    waiting_ = 0;
}

// After never falls along the queue, so the loop can stop at the first later one. With After
// values 1, 1 and 3, a call with 2 says two and a call with 3 the last.
void THeldLog::SayHeldBefore(size_t records) {
    for (; said_ < writing_.size() && writing_[said_].After <= records; ++said_) Release(writing_[said_]);
}

void THeldLog::SayRestHeld() {
    for (; said_ < writing_.size(); ++said_) Release(writing_[said_]);
}

}  // namespace gta3
