#include "evolution/genome.h"

// Until the fast evaluation lands, the reference does the work.
int64_t ScoreGenome(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreCandidateReference(genome, target, rendering);
}

int64_t ScoreCandidate(const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenome(candidate, target, rendering);
}
