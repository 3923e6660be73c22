#pragma once

#include "batch/batch_options.h"

// The batch tool's work once its command line is parsed: checks every output, picture and resumed state
// before anything is written, then runs each picture in turn. Returns the exit status: 0, 1 after a
// problem (its line printed), or 128 + the signal that stopped a run.
int RunBatch(const BatchOptions& options);
