#include "evolution/evolution_loop.h"

#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "evolution/mutation.h"
#include "evolution/random_source.h"

namespace {

constexpr int32_t kStatusPeriod = 10;

// Where the scan of the slots ended; a candidate below a slot score is stored there on the way.
enum class RankOutcome {
    Stored,  // a slot held a higher score and now holds the candidate
    Tied,    // the first slot not below the candidate's score held the same score
    Beaten,  // every slot held a lower score
};

RankOutcome RankAndStore(int64_t score, CEvolutionHostInterface& host)
{
    for (int slot = 0; slot < kPopulationSize; ++slot) {
        if (score == scores[slot])
            return RankOutcome::Tied;
        if (score < scores[slot]) {
            if (score < bestScore) {
                bestGenome = candidate;
                bestScore = score;
                host.ShowNewBest();
            }
            scores[slot] = score;
            lastStoredScore = score;
            population[slot] = candidate;
            return RankOutcome::Stored;
        }
    }
    return RankOutcome::Beaten;
}

}  // namespace

void RunIteration(const CPixelImage& target, CPixelImage& rendering, CEvolutionHostInterface& host)
{
    const int64_t score = ScoreCandidate(target, rendering);
    if (RankAndStore(score, host) == RankOutcome::Beaten)
        RecombineCandidate();
    else
        MutateCandidate();

    // The counter wraps past 2,147,483,647 instead of overflowing; the loop goes on regardless.
    iteration = static_cast<int32_t>(static_cast<uint32_t>(iteration) + 1u);
    if (iteration % kStatusPeriod == 0)
        host.ShowStatus();
}

void RecombineCandidate()
{
    // Each position takes its circle from its own slot, chosen from 0 .. b % 20 so that low slots are
    // favoured; circles never change position. Position i draws a and then b, draws 2 i and 2 i + 1,
    // taken in one run: a call for each draw cost about 6 % of a whole iteration at 8 threads.
    int32_t draws[2 * kCircleCount];
    DrawRandoms(draws, 2 * kCircleCount);
    for (int index = 0; index < kCircleCount; ++index) {
        const int32_t a = draws[2 * index];
        const int32_t b = draws[2 * index + 1];
        const int32_t slot = a % (b % kPopulationSize + 1);
        candidate.circles[index] = population[slot].circles[index];
    }
}

void RunEvolution(const CPixelImage& target, CPixelImage& rendering, CEvolutionHostInterface& host)
{
    lastStoredScore = kUnsetScore;
    ContinueEvolution(target, rendering, host);
}

void ContinueEvolution(const CPixelImage& target, CPixelImage& rendering, CEvolutionHostInterface& host)
{
    while (!host.StopRequested())
        RunIteration(target, rendering, host);
}

void ResetEvolutionState()
{
    candidate = Genome{};
    for (int slot = 0; slot < kPopulationSize; ++slot) {
        population[slot] = Genome{};
        scores[slot] = kUnsetScore;
    }
    bestGenome = Genome{};
    bestScore = kUnsetScore;
    iteration = 0;
    lastStoredScore = kUnsetScore;
}
