#pragma once

#include <cstdint>
#include <cstdio>

#include "batch/progress.h"
#include "batch/state_file.h"

// What a run is asked to do besides its outputs: when to stop, the seed and where progress goes.

// Any bound left at 0 (error below 0) is not applied; the first one reached ends the run.
struct StopConditions {
    int64_t iterations = 0;  // iterations in this process
    double seconds = 0;      // elapsed in this process
    double error = -1;       // the status text's error figure at or below this
    int64_t stall = 0;       // iterations without a new best
};

struct RunSettings {
    StopConditions stop;
    uint32_t seed = 0;
    BatchMethod method = BatchMethod::Fit;
    uint64_t circleLimit = 0;  // the fitting method's; 0: none
    int fitThreads = 1;        // the fitting method's, the calling thread included
    FILE* progressStream = stderr;
    ProgressMode progressMode = ProgressMode::Quiet;
};
