// Fuzzes the batch tool's state-file reader. Each input is read as a file, and decoded once more with
// its checksum made to match, so that the checks behind the checksum are reached too. A state that
// decodes must encode to bytes that decode to the same state: the same bytes for the current format, and
// the current format's form of an older one.

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/state_file.h"
#include "fuzz_input_file.h"

namespace {

void CheckEncodesBack(const BatchState& state, const uint8_t* data, size_t size)
{
    const std::string encoded = EncodeState(state);
    if (size == encoded.size() && encoded != std::string(reinterpret_cast<const char*>(data), size))
        std::abort();
    BatchState again;
    std::string reason;
    if (!DecodeState(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), again, reason) ||
        EncodeState(again) != encoded || again.evolution.iteration != state.evolution.iteration ||
        again.iteration != state.iteration || again.bestIteration != state.bestIteration)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BatchState state;
    std::string reason;
    if (ReadStateFile(FuzzInputPath(data, size), state, reason))
        CheckEncodesBack(state, data, size);

    if (size < 8)
        return 0;
    std::vector<uint8_t> fixed(data, data + size);
    const uint64_t checksum = StateChecksum(fixed.data(), fixed.size());
    for (int i = 0; i < 8; ++i)
        fixed[size - 8 + i] = static_cast<uint8_t>(checksum >> (8 * i));
    if (DecodeState(fixed.data(), fixed.size(), state, reason))
        CheckEncodesBack(state, fixed.data(), fixed.size());
    return 0;
}
