// Fuzzes the batch tool's state-file reader. Each input is read as a file, and decoded once more with
// its checksum made to match, so that the checks behind the checksum are reached too. A state that
// decodes must encode back to the same bytes.

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/state_file.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BatchState state;
    std::string reason;
    if (ReadStateFile(FuzzInputPath(data, size), state, reason) &&
        EncodeState(state) != std::string(reinterpret_cast<const char*>(data), size))
        std::abort();

    if (size < 8)
        return 0;
    std::vector<uint8_t> fixed(data, data + size);
    const uint64_t checksum = StateChecksum(fixed.data(), fixed.size());
    for (int i = 0; i < 8; ++i)
        fixed[size - 8 + i] = static_cast<uint8_t>(checksum >> (8 * i));
    if (DecodeState(fixed.data(), fixed.size(), state, reason) &&
        EncodeState(state) != std::string(fixed.begin(), fixed.end()))
        std::abort();
    return 0;
}
