// Benchmarks of the engine on the halved demo picture (256 x 256) with genomes from an evolved run:
// the per-pixel reference evaluation beside the current ScoreCandidate, and one whole RunIteration.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "evolution/evolution_loop.h"
#include "evolution/genome.h"
#include "evolution/random_source.h"

namespace {

constexpr uint32_t kEvolutionSeed = 1;
constexpr int kEvolutionIterations = 3'000;

// The evolved run's state, so that each benchmark starts from the same point.
struct EvolvedRun {
    std::unique_ptr<CPixelImage> target;
    std::unique_ptr<CPixelImage> rendering;
    Genome candidate;
    Genome population[kPopulationSize];
    int64_t scores[kPopulationSize];
    Genome bestGenome;
    int64_t bestScore;
    int32_t iteration;

    void Restore() const
    {
        ResetEvolutionState();
        ::candidate = candidate;
        std::memcpy(::population, population, sizeof(population));
        std::memcpy(::scores, scores, sizeof(scores));
        ::bestGenome = bestGenome;
        ::bestScore = bestScore;
        ::iteration = iteration;
    }
};

const EvolvedRun& Run()
{
    static const EvolvedRun run = [] {
        EvolvedRun evolved;
        evolved.target = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
        evolved.rendering = BenchSupport::MakeRenderingFor(*evolved.target);
        BenchSupport::EvolveHeadless(*evolved.target, kEvolutionSeed, kEvolutionIterations);
        evolved.candidate = candidate;
        std::memcpy(evolved.population, population, sizeof(population));
        std::memcpy(evolved.scores, scores, sizeof(scores));
        evolved.bestGenome = bestGenome;
        evolved.bestScore = bestScore;
        evolved.iteration = iteration;
        return evolved;
    }();
    return run;
}

void BM_ScoreCandidateReference(benchmark::State& state)
{
    const EvolvedRun& run = Run();
    run.Restore();
    candidate = run.bestGenome;
    for (auto _ : state)
        benchmark::DoNotOptimize(ScoreCandidateReference(candidate, *run.target, *run.rendering));
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = static_cast<double>(run.target->width) * run.target->height;
}
BENCHMARK(BM_ScoreCandidateReference)->Unit(benchmark::kMicrosecond);

void BM_ScoreCandidate(benchmark::State& state)
{
    const EvolvedRun& run = Run();
    run.Restore();
    candidate = run.bestGenome;
    for (auto _ : state)
        benchmark::DoNotOptimize(ScoreCandidate(*run.target, *run.rendering));
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = static_cast<double>(run.target->width) * run.target->height;
}
BENCHMARK(BM_ScoreCandidate)->Unit(benchmark::kMicrosecond);

// One iteration as the loop makes it, continuing the evolved run: evaluation, ranking, copies and
// mutation or recombination.
void BM_RunIteration(benchmark::State& state)
{
    const EvolvedRun& run = Run();
    run.Restore();
    SeedRandom(kEvolutionSeed + 1);
    BenchSupport::CHeadlessHost host(0);
    for (auto _ : state)
        RunIteration(*run.target, *run.rendering, host);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunIteration)->Unit(benchmark::kMicrosecond);

}  // namespace
