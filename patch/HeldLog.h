// The run's log as a batch lets it be said. While checked records wait in
// the batch, what the run says after them (the next groups' "Indexing ...",
// "Cannot find ..." and their reasons, a failed group's record outcomes)
// waits behind them, and is said once the records before it are written and
// logged: the log reads as if every record were written as soon as it was
// checked.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "RunObserver.h"

namespace gta3 {

class THeldLog {
public:
    explicit THeldLog(TRunObserver& observer) : observer_(observer) {}

    // Said now while no record waits, else held behind those that wait.
    void Say(const std::string& line);
    // The reason behind a line: "line: why".
    void Explain(const std::string& line, const std::exception& error);
    void Report(const TRecordOutcome& outcome);

    // A checked record joins the batch: what is said from now on waits
    // behind it.
    void RecordWaits() { ++waiting_; }
    // The batch is about to be written: what was held is taken out to be
    // said in its place among the records (SayHeldBefore, SayRestHeld), and
    // what is said from now on is said at once. What a batch that fails half
    // way leaves unsaid is dropped at the next batch.
    void StartWriting();
    // Says what was held behind fewer than `records` of the batch's records
    // (those written by now), in the order said.
    void SayHeldBefore(size_t records);
    // The batch is written: says the rest of what was held.
    void SayRestHeld();

private:
    struct THeld {
        size_t After = 0;  // the records that waited when it was said
        enum class TKind { Line, Reason, Outcome } Kind = TKind::Line;
        TRecordOutcome Outcome;  // its Line holds a Line's or a Reason's text
    };
    void Release(const THeld& held);

    TRunObserver& observer_;
    size_t waiting_ = 0;
    std::vector<THeld> held_;     // in the order said
    std::vector<THeld> writing_;  // taken out for the batch being written
    size_t said_ = 0;             // the first of writing_ not said yet
};

}  // namespace gta3
