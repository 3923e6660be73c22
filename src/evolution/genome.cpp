#include "evolution/genome.h"

// The evolution state (see genome.h) lives in static storage for the whole process. The scores start unset here as
// well; the entry point sets them again before the loop starts.
Genome candidate = {};
Genome population[kPopulationSize] = {};
int64_t scores[kPopulationSize] = {kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore,
                                   kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore,
                                   kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore,
                                   kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore, kUnsetScore};
Genome bestGenome = {};
int64_t bestScore = kUnsetScore;
int32_t iteration = 0;
int64_t lastStoredScore = kUnsetScore;
