// The Patcher: one object holding the run state and the objects every run
// uses (the three record tables and the archive reader). A front end creates
// it with its log, open-file dialog and program exit, calls BuildTables()
// once and PatchRun() for each click of the start button.
#pragma once

#include <memory>

#include "ModArchive.h"
#include "PatchRunState.h"
#include "PatchTables.h"
#include "PatcherIO.h"
#include "TextureInjection.h"

namespace gta3 {

class TPatcher {
public:
    TPatcher(TLogSink& log, TFileChooser& chooser, TProgramExit& exit);
    ~TPatcher();
    TPatcher(const TPatcher&) = delete;
    TPatcher& operator=(const TPatcher&) = delete;

    // Creates EntryTable, TextureTable and ManifestTable and the archive
    // reader "ModArchive1" (Key 0, no callbacks). Runs once; later calls do
    // nothing.
    void BuildTables();

    // One run: asks for the mod file, loads and sorts its manifest and hands
    // every record to the injection, group by group (the records of one
    // game file). Returns when the manifest has been walked or the dialog was
    // cancelled. A manifest that cannot be loaded logs "Error opening
    // mod-file" and ends the program with exit code 0 (if the program exit
    // returns, so does the run). An IMG archive that cannot be opened for
    // writing after its index was made raises out of the run.
    void PatchRun();

    // Where the reasons behind terse log lines go; none by default.
    void SetReasonSink(TReasonSink* sink) { reasons_ = sink; }

    // What the last run did: the records whose replacement is in place, and
    // the writes that failed (a texture whose write failed, or a target file
    // that did not close cleanly after writes).
    struct TRunSummary {
        int TexturesWritten = 0;
        int WritesFailed = 0;
    };
    const TRunSummary& LastRun() const { return summary_; }

    // The objects BuildTables made (it runs first if it has not yet).
    TPatchTables& Tables();
    TModArchive& ModArchive();
    const TRunState& RunState() const { return state_; }

private:
    void WalkManifest();
    // Closes the previous group's target and opens the group of `imgName`;
    // false (after its log lines) when its game file cannot be opened or
    // indexed.
    bool SwitchGroup(const std::string& imgName);
    bool OpenTest();
    bool IndexGameFile();
    // Closes the group's target; a close that fails after writes counts as
    // a failed write.
    void CloseTarget();
    void Explain(const std::string& line, const std::exception& error);

    TLogSink& log_;
    TFileChooser& chooser_;
    TProgramExit& exit_;
    std::unique_ptr<TPatchTables> tables_;
    std::unique_ptr<TModArchive> archive_;
    TReasonSink* reasons_ = nullptr;
    TRunState state_;
    TInjectionBuffers buffers_;
    TRunSummary summary_;
    int groupWrites_ = 0;
};

}  // namespace gta3
