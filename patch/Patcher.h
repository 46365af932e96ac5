// The Patcher: one object holding the run state and the objects every run
// uses (the three record tables and the archive reader). A front end creates
// it with its log, open-file dialog and program exit, calls BuildTables()
// once and PatchRun() for each click of the start button.
#pragma once

#include "PatcherIO.h"

namespace gta3 {

class TPatcher {
public:
    TPatcher(TLogSink& log, TFileChooser& chooser, TProgramExit& exit);
    ~TPatcher();
    TPatcher(const TPatcher&) = delete;
    TPatcher& operator=(const TPatcher&) = delete;

    void BuildTables();
    void PatchRun();
};

}  // namespace gta3
