// velquin-batch: the evolution on any picture, without a window. Reads the pictures, runs the engine's
// loop on each, one after another, and writes the outputs the options name. See --help.

#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/platform.h"
#include "batch/run_batch.h"

int main(int argc, char** argv)
{
    // The arguments in UTF-8 on every system, so that any file name can be given.
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    BatchOptions options;
    switch (ParseBatchOptions(static_cast<int>(arguments.size()), pointers.data(), options)) {
        case ParseResult::ExitSuccess:
            return 0;
        case ParseResult::ExitFailure:
            return 1;
        case ParseResult::Run:
            break;
    }
    return RunBatch(options);
}
