/*
 * Copies the process-wide evolution state into one struct and back, and compares two such structs.
 * Each of the three functions lists the fields by hand, so a new field has to be added to all of
 * them. Nothing here locks, so no iteration may run meanwhile.
 */
#include "evolution/evolution_snapshot.h"

#include <cstring>

#include "evolution/evolution_loop.h"

namespace {

bool SameGenome(const Genome& a, const Genome& b)
{
    return std::memcmp(&a, &b, sizeof(Genome)) == 0;
}

}  // namespace

bool EvolutionSnapshot::operator==(const EvolutionSnapshot& other) const
{
    // Genomes and the score arrays hold no padding, so their bytes are their values; the struct as a
    // whole may, so it is compared field by field.
    for (int slot = 0; slot < kPopulationSize; ++slot)
        if (!SameGenome(population[slot], other.population[slot]) || scores[slot] != other.scores[slot])
            return false;
    return SameGenome(candidate, other.candidate) && SameGenome(bestGenome, other.bestGenome) &&
           bestScore == other.bestScore && lastStoredScore == other.lastStoredScore && iteration == other.iteration &&
           std::memcmp(random.words, other.random.words, sizeof(random.words)) == 0 &&
           random.frontIndex == other.random.frontIndex && random.rearIndex == other.random.rearIndex;
}

EvolutionSnapshot TakeEvolutionSnapshot()
{
    // The scores and counters have no initial values in the struct, so each one must be assigned
    // below.
    EvolutionSnapshot snapshot;
    snapshot.candidate = candidate;
    for (int slot = 0; slot < kPopulationSize; ++slot) {
        snapshot.population[slot] = population[slot];
        snapshot.scores[slot] = scores[slot];
    }
    snapshot.bestGenome = bestGenome;
    snapshot.bestScore = bestScore;
    snapshot.lastStoredScore = lastStoredScore;
    snapshot.iteration = iteration;
    snapshot.random = ReadRandomSource();
    return snapshot;
}

bool RestoreEvolutionSnapshot(const EvolutionSnapshot& snapshot)
{
    // This comes first because it is the only step that can refuse. Once it has succeeded the rest
    // are plain assignments, so a refusal leaves the running state whole.
    if (!RestoreRandomSource(snapshot.random))
        return false;
    candidate = snapshot.candidate;
    for (int slot = 0; slot < kPopulationSize; ++slot) {
        population[slot] = snapshot.population[slot];
        scores[slot] = snapshot.scores[slot];
    }
    bestGenome = snapshot.bestGenome;
    bestScore = snapshot.bestScore;
    lastStoredScore = snapshot.lastStoredScore;
    iteration = snapshot.iteration;
    return true;
}
