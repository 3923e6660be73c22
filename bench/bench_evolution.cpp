// Benchmarks of the engine on the halved demo picture (256 x 256) with genomes from an evolved run:
// the per-pixel reference evaluation beside the current ScoreCandidate, and one whole RunIteration.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "evolution/evolution_loop.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"

namespace {

constexpr uint32_t kEvolutionSeed = 1;
constexpr uint32_t kReplaySeed = 2;
constexpr int kEvolutionIterations = 3'000;
constexpr int kScoredCandidateCount = 64;

// The evolved run, with a recorded stretch of it that the benchmarks replay.
struct EvolvedRun {
    std::unique_ptr<CPixelImage> target;
    std::unique_ptr<CPixelImage> rendering;
    BenchSupport::ReplayableRun stretch;
};

const EvolvedRun& Run()
{
    static const EvolvedRun run = [] {
        EvolvedRun evolved;
        evolved.target = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
        evolved.rendering = BenchSupport::MakeRenderingFor(*evolved.target);
        evolved.stretch = BenchSupport::RecordRun(*evolved.target, kEvolutionSeed, kEvolutionIterations,
                                                  kScoredCandidateCount, kReplaySeed);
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
    BenchSupport::StartReplay(run.stretch);
    const std::vector<Genome>& candidates = run.stretch.candidates;
    size_t next = 0;
    for (auto _ : state) {
        candidate = candidates[next];
        next = (next + 1) % candidates.size();
        benchmark::DoNotOptimize(score(*run.target, *run.rendering));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = static_cast<double>(run.target->width) * run.target->height;
}
BENCHMARK_CAPTURE(BM_Score, ScoreCandidateReference, ScoreCandidateByReference)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Score, ScoreCandidate, ScoreCandidate)->Unit(benchmark::kMicrosecond);

// One iteration as the loop makes it: evaluation, ranking, copies and mutation or recombination,
// replaying the stretch whose candidates BM_Score scores.
void BM_RunIteration(benchmark::State& state)
{
    const EvolvedRun& run = Run();
    BenchSupport::RunReplayedIterations(state, run.stretch, *run.target, *run.rendering);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunIteration)->Unit(benchmark::kMicrosecond);

}  // namespace
