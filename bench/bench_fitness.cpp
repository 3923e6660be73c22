// The fast evaluation against the per-pixel reference on three target sizes, with genomes from evolved
// runs: the dispatched SIMD path, the portable path, the floor pass (write a finished rendering and measure
// its error, nothing else, plus the same in the row pass's steps) and one whole RunIteration.
//
// Targets: 256 x 256 is the demo picture halved; 300 x 200 is the centre of the full-size picture;
// 225 x 150 is the centre of the halved picture. Each target gets its own evolved run, and every
// evaluation benchmark cycles through the candidates that the loop scores next in that run: mutations and
// recombinations, the genomes an evaluation meets in practice. The iteration benchmark replays those same
// iterations, so that it and the evaluations measure the same genomes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "evolution/evolution_loop.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"

namespace {

constexpr uint32_t kEvolutionSeed = 5;
constexpr uint32_t kReplaySeed = 6;
constexpr int kEvolutionIterations = 10'000;
constexpr int kScoredCandidates = 64;

enum TargetSize { Halved256x256, Crop300x200, Crop225x150 };

std::unique_ptr<CPixelImage> CropCentre(const CPixelImage& picture, int32_t width, int32_t height)
{
    if (picture.width < width || picture.height < height) {
        std::fprintf(stderr, "bench_fitness: the picture is smaller than %d x %d\n", width, height);
        std::abort();
    }
    auto crop = std::make_unique<CPixelImage>(width, height, Rgb, false);
    const int32_t left = (picture.width - width) / 2;
    const int32_t top = (picture.height - height) / 2;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(crop->pixels + static_cast<size_t>(y) * width * 3,
                    picture.pixels + (static_cast<size_t>(top + y) * picture.width + left) * 3,
                    static_cast<size_t>(width) * 3);
    return crop;
}

// A target with the candidates of an evolved run on it and the state that run ended in.
struct EvolvedTarget {
    std::unique_ptr<CPixelImage> target;
    std::unique_ptr<CPixelImage> rendering;
    std::unique_ptr<CPixelImage> bestRendering;  // the floor pass's source
    BenchSupport::ReplayableRun run;
};

std::unique_ptr<CPixelImage> MakeTarget(TargetSize size)
{
    if (size == Crop300x200) {
        CPixelImage picture;
        if (!picture.Load(BenchSupport::DemoPicturePath()) || picture.bytesPerPixel != 3) {
            std::fprintf(stderr, "bench_fitness: cannot read %s\n", BenchSupport::DemoPicturePath());
            std::abort();
        }
        return CropCentre(picture, 300, 200);
    }
    auto halved = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
    if (size == Crop225x150)
        return CropCentre(*halved, 225, 150);
    return halved;
}

const EvolvedTarget& Evolved(TargetSize size)
{
    static EvolvedTarget* targets[3] = {};
    if (targets[size] == nullptr) {
        auto* evolved = new EvolvedTarget();
        evolved->target = MakeTarget(size);
        evolved->rendering = BenchSupport::MakeRenderingFor(*evolved->target);
        evolved->bestRendering = BenchSupport::MakeRenderingFor(*evolved->target);
        evolved->run = BenchSupport::RecordRun(*evolved->target, kEvolutionSeed, kEvolutionIterations,
                                               kScoredCandidates, kReplaySeed);
        ScoreCandidateReference(bestGenome, *evolved->target, *evolved->bestRendering);
        targets[size] = evolved;
    }
    return *targets[size];
}

void SetPixelCounters(benchmark::State& state, const CPixelImage& target)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = static_cast<double>(target.width) * target.height;
}

void BM_Reference(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    size_t next = 0;
    for (auto _ : state) {
        const Genome& genome = evolved.run.candidates[next];
        next = (next + 1) % evolved.run.candidates.size();
        benchmark::DoNotOptimize(ScoreCandidateReference(genome, *evolved.target, *evolved.rendering));
    }
    SetPixelCounters(state, *evolved.target);
}

void ScoreOnPath(benchmark::State& state, FitnessPath path)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    size_t next = 0;
    for (auto _ : state) {
        const Genome& genome = evolved.run.candidates[next];
        next = (next + 1) % evolved.run.candidates.size();
        benchmark::DoNotOptimize(ScoreGenomeOnPath(path, genome, *evolved.target, *evolved.rendering));
    }
    SetPixelCounters(state, *evolved.target);
}

void BM_Fast(benchmark::State& state)
{
    state.SetLabel(DispatchedTargetName());
    ScoreOnPath(state, FitnessPath::Dispatched);
}

void BM_FastPortable(benchmark::State& state)
{
    ScoreOnPath(state, FitnessPath::Portable);
}

// The floor: copy the best genome's finished rendering and measure its error, in the fastest plain pass.
void BM_Floor(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    state.SetLabel(DispatchedTargetName());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            BenchSupport::CopyAndMeasure(FitnessPath::Dispatched, *evolved.bestRendering, *evolved.target, *evolved.rendering));
    SetPixelCounters(state, *evolved.target);
}

// The same copy and error row by row in the row pass's own four-pixel steps, for comparison.
void BM_FloorRowSteps(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    state.SetLabel(DispatchedTargetName());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            BenchSupport::WriteAndMeasure(FitnessPath::Dispatched, *evolved.bestRendering, *evolved.target, *evolved.rendering));
    SetPixelCounters(state, *evolved.target);
}

// One iteration as the loop makes it: evaluation, ranking, genome copies and mutation or recombination,
// replaying the stretch whose candidates BM_Fast scores.
void BM_RunIteration(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    BenchSupport::RunReplayedIterations(state, evolved.run, *evolved.target, *evolved.rendering);
    SetPixelCounters(state, *evolved.target);
}

void AllSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("size")->Arg(Halved256x256)->Arg(Crop300x200)->Arg(Crop225x150);
    benchmark->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Reference)->Apply(AllSizes);
BENCHMARK(BM_Fast)->Apply(AllSizes);
BENCHMARK(BM_FastPortable)->Apply(AllSizes);
BENCHMARK(BM_Floor)->Apply(AllSizes);
BENCHMARK(BM_FloorRowSteps)->Apply(AllSizes);
BENCHMARK(BM_RunIteration)->Apply(AllSizes);

}  // namespace
