#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/outputs.h"
#include "batch/run_settings.h"
#include "batch/working_size.h"

// The batch tool's command line, parsed with CLI11 and checked for contradictions.

struct BatchOptions {
    std::vector<std::string> inputs;
    bool seedGiven = false;
    uint32_t seed = 0;
    bool methodGiven = false;
    BatchMethod method = BatchMethod::Fit;
    bool circlesGiven = false;
    int64_t circles = 0;
    StopConditions stop;
    WorkingSizeRule size;
    PictureOutputs outputs;
    std::string resume;
    std::string render;  // a genome file to render into --out, without a run
    std::string outDir;
    int threads = 0;  // evaluation threads; 0: the engine's default (VELQUIN_THREADS or by the size)
    bool quiet = false;
    // The command line as given, for the command that continues an interrupted run: the program, and
    // the arguments without the pictures, --seed, --resume and --state.
    std::string program = "velquin-batch";
    std::vector<std::string> otherArguments;
};

enum class ParseResult {
    Run,
    ExitSuccess,  // --help or --version was printed
    ExitFailure,  // the reason line was printed
};

// Parses and checks the command line; prints help, the version or one "velquin-batch: " line.
ParseResult ParseBatchOptions(int argc, char** argv, BatchOptions& options);

// The command that continues an interrupted run of picture from state, quoted for a POSIX shell: the
// same options, with --resume and --state naming the state. A --gif is renamed to a file that does not
// exist yet, and note (when given) says so; it stays empty when there is no --gif.
std::string ResumeCommand(const BatchOptions& options, const std::string& picture, const std::string& state,
                          std::string* note = nullptr);

// The command that runs pictures (those a stopped run did not start) with the same options and seed.
std::string RestCommand(const BatchOptions& options, const std::vector<std::string>& pictures);
