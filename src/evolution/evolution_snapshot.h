#pragma once

#include <cstdint>

#include "evolution/genome.h"
#include "evolution/random_source.h"

// The whole process-wide evolution state at one moment: everything the next iteration reads or changes.
// Restoring a snapshot and running on gives the iterations the run it was taken from would have made.
struct EvolutionSnapshot {
    Genome candidate;
    Genome population[kPopulationSize];
    int64_t scores[kPopulationSize];
    Genome bestGenome;
    int64_t bestScore;
    int64_t lastStoredScore;
    int32_t iteration;
    RandomSourceState random;

    // Field by field; every field is compared, the random source's table and indices included.
    bool operator==(const EvolutionSnapshot& other) const;
};

EvolutionSnapshot TakeEvolutionSnapshot();

// Puts every part of the snapshot back. Returns false and changes nothing when its random source state is
// not one the generator can be in.
bool RestoreEvolutionSnapshot(const EvolutionSnapshot& snapshot);
