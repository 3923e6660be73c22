#pragma once

// A state file of format 1, as velquin-batch wrote it before its counts were 64 bits: both counts are
// 32-bit fields, the engine's wrapped counter. Built here field by field from the layout, so that the
// reader's support for old files is tested against that layout and not against the current encoder.

#include <cstdint>
#include <string>

#include "batch/state_file.h"

namespace test_support {

inline std::string EncodeStateFormat1(const BatchState& state, uint32_t bestIteration, uint32_t iteration)
{
    std::string bytes = "VQNSTATE";
    auto u32 = [&bytes](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(value >> shift));
    };
    auto u64 = [&u32](uint64_t value) {
        u32(static_cast<uint32_t>(value));
        u32(static_cast<uint32_t>(value >> 32));
    };
    auto genome = [&u32](const Genome& genome) {
        for (const Circle& circle : genome.circles)
            for (int32_t field : {circle.x, circle.y, circle.radius, circle.red, circle.green, circle.blue})
                u32(static_cast<uint32_t>(field));
    };
    const EvolutionSnapshot& evolution = state.evolution;
    u32(1);
    u32(state.width);
    u32(state.height);
    u64(state.pictureFingerprint);
    u32(state.seed);
    u32(bestIteration);
    genome(evolution.candidate);
    for (const Genome& slot : evolution.population)
        genome(slot);
    for (int64_t score : evolution.scores)
        u64(static_cast<uint64_t>(score));
    genome(evolution.bestGenome);
    u64(static_cast<uint64_t>(evolution.bestScore));
    u64(static_cast<uint64_t>(evolution.lastStoredScore));
    u32(iteration);
    for (uint32_t word : evolution.random.words)
        u32(word);
    u32(static_cast<uint32_t>(evolution.random.frontIndex));
    u32(static_cast<uint32_t>(evolution.random.rearIndex));
    u64(StateChecksum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() + 8));
    return bytes;
}

}  // namespace test_support
