#pragma once

#include "batch/batch_options.h"

// --render: a saved genome drawn again without a run, at its working size, --scale K times larger or at
// --size WxH in its proportion, into --out. Returns the exit status: 0, or 1 after a problem (its line
// printed).
int RenderGenomeFile(const BatchOptions& options);
