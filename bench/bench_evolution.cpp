// Benchmarks of the engine on the halved demo picture (256 x 256) with genomes from an evolved run:
// the per-pixel reference evaluation beside the current ScoreCandidate, and one whole RunIteration.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "evolution/evolution_loop.h"
#include "evolution/genome.h"
#include "evolution/random_source.h"

namespace {

constexpr uint32_t kEvolutionSeed = 1;
constexpr int kEvolutionIterations = 3'000;
constexpr int kScoredCandidateCount = 64;

// The evolved run: the candidates it scored last, and the state it ended in.
struct EvolvedRun {
    std::unique_ptr<CPixelImage> target;
    std::unique_ptr<CPixelImage> rendering;
    std::vector<Genome> scoredCandidates;
    BenchSupport::EvolutionSnapshot state;

    void Restore() const { BenchSupport::RestoreSnapshot(state); }
};

const EvolvedRun& Run()
{
    static const EvolvedRun run = [] {
        EvolvedRun evolved;
        evolved.target = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
        evolved.rendering = BenchSupport::MakeRenderingFor(*evolved.target);
        evolved.scoredCandidates = BenchSupport::ScoredCandidates(*evolved.target, kEvolutionSeed, kEvolutionIterations,
                                                                  kScoredCandidateCount);
        evolved.state = BenchSupport::TakeSnapshot();
        return evolved;
    }();
    return run;
}

int64_t ScoreCandidateByReference(const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreCandidateReference(candidate, target, rendering);
}

// Evaluations per second over the candidates the evolved run scored, in turn; the genome copy costs well
// under a thousandth of an evaluation.
void BM_Score(benchmark::State& state, int64_t (*score)(const CPixelImage&, CPixelImage&))
{
    const EvolvedRun& run = Run();
    run.Restore();
    size_t next = 0;
    for (auto _ : state) {
        candidate = run.scoredCandidates[next];
        next = (next + 1) % run.scoredCandidates.size();
        benchmark::DoNotOptimize(score(*run.target, *run.rendering));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = static_cast<double>(run.target->width) * run.target->height;
}
BENCHMARK_CAPTURE(BM_Score, ScoreCandidateReference, ScoreCandidateByReference)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Score, ScoreCandidate, ScoreCandidate)->Unit(benchmark::kMicrosecond);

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
