#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch_run.h"

// The batch tool's command line, parsed with CLI11 and checked for contradictions.

struct BatchOptions {
    std::vector<std::string> inputs;
    bool seedGiven = false;
    uint32_t seed = 0;
    StopConditions stop;
    WorkingSizeRule size;
    PictureOutputs outputs;
    std::string resume;
    std::string outDir;
    bool quiet = false;
};

enum class ParseResult {
    Run,
    ExitSuccess,  // --help or --version was printed
    ExitFailure,  // the reason line was printed
};

// Parses and checks the command line; prints help, the version or one "velquin-batch: " line.
ParseResult ParseBatchOptions(int argc, char** argv, BatchOptions& options);

// Checks that every output can be written where it is named: known extensions, folders that exist (or,
// for --frames and --out-dir, whose parent exists) and take a new file. Creates nothing. On failure
// prints one line naming the file and returns false.
bool CheckOutputsWritable(const BatchOptions& options);

// The file name without folder and extension: "in/cat.png" gives "cat".
std::string StemOf(const std::string& path);
