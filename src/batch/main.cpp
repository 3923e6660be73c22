// velquin-batch: the evolution on any picture, without a window. Reads the pictures, runs the engine's
// loop on each, one after another, and writes the outputs the options name. See --help.

#include "batch/batch_options.h"
#include "batch/run_batch.h"

int main(int argc, char** argv)
{
    BatchOptions options;
    switch (ParseBatchOptions(argc, argv, options)) {
        case ParseResult::ExitSuccess:
            return 0;
        case ParseResult::ExitFailure:
            return 1;
        case ParseResult::Run:
            break;
    }
    return RunBatch(options);
}
