// The fast evaluation against the per-pixel reference on three target sizes, with genomes from evolved
// runs: the dispatched SIMD path, the portable path, the single-core floor pass (write a finished
// rendering and measure its error, nothing else, plus the same in the row pass's steps) and one whole
// RunIteration. The dispatched path and the iteration run on 1, 2, 4 and 8 threads, on any machine,
// and on the default count (threads:0; the label names the count).
//
// Targets: 256 x 256 is the demo picture halved; 300 x 200 is the centre of the full-size picture;
// 512 x 512 is the full-size picture. Each target gets its own evolved run, and every
// evaluation benchmark cycles through the candidates that the loop scores next in that run: mutations and
// recombinations, the genomes an evaluation meets in practice. The iteration benchmark replays those same
// iterations, so that it and the evaluations measure the same genomes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "copy_floor.h"
#include "evolution/evolution_loop.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"

namespace {

constexpr uint32_t kEvolutionSeed = 5;
constexpr uint32_t kReplaySeed = 6;
constexpr int kEvolutionIterations = 10'000;
constexpr int kScoredCandidates = 64;

enum TargetSize { Halved256x256, Crop300x200, Full512x512 };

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
    if (size == Halved256x256)
        return BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
    CPixelImage picture;
    if (!picture.Load(BenchSupport::DemoPicturePath()) || picture.bytesPerPixel != 3) {
        std::fprintf(stderr, "bench_fitness: cannot read %s\n", BenchSupport::DemoPicturePath());
        std::abort();
    }
    if (size == Crop300x200)
        return CropCentre(picture, 300, 200);
    return CropCentre(picture, 512, 512);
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

// Sets the thread count of the benchmark's second argument for as long as it lives (0: the default).
class ScopedThreads {
public:
    ScopedThreads(benchmark::State& state, const CPixelImage& target)
    {
        SetFitnessThreads(static_cast<int>(state.range(1)));
        state.counters["threads"] = FitnessThreadsFor(target.width, target.height);
    }
    ~ScopedThreads() { SetFitnessThreads(0); }
};

void BM_Fast(benchmark::State& state)
{
    state.SetLabel(DispatchedTargetName());
    const ScopedThreads threads(state, *Evolved(static_cast<TargetSize>(state.range(0))).target);
    const uint64_t takenBefore = FitnessBandsTakenOver();
    ScoreOnPath(state, FitnessPath::Dispatched);
    // How often, per evaluation, a thread took over part of another's band.
    state.counters["takeovers"] = benchmark::Counter(static_cast<double>(FitnessBandsTakenOver() - takenBefore),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_FastPortable(benchmark::State& state)
{
    SetFitnessThreads(1);
    ScoreOnPath(state, FitnessPath::Portable);
    SetFitnessThreads(0);
}

// The floor: copy the best genome's finished rendering and measure its error, in the fastest plain pass.
void BM_Floor(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    state.SetLabel(DispatchedTargetName());
    for (auto _ : state)
        benchmark::DoNotOptimize(BenchSupport::CopyAndMeasure(FitnessPath::Dispatched, *evolved.bestRendering,
                                                              *evolved.target, *evolved.rendering));
    SetPixelCounters(state, *evolved.target);
}

// The same copy and error row by row in the row pass's own four-pixel steps, for comparison.
void BM_FloorRowSteps(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    state.SetLabel(DispatchedTargetName());
    for (auto _ : state)
        benchmark::DoNotOptimize(BenchSupport::WriteAndMeasure(FitnessPath::Dispatched, *evolved.bestRendering,
                                                               *evolved.target, *evolved.rendering));
    SetPixelCounters(state, *evolved.target);
}

// One iteration as the loop makes it: evaluation, ranking, genome copies and mutation or recombination,
// replaying the stretch whose candidates BM_Fast scores.
void BM_RunIteration(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    const ScopedThreads threads(state, *evolved.target);
    BenchSupport::RunReplayedIterations(state, evolved.run, *evolved.target, *evolved.rendering);
    SetPixelCounters(state, *evolved.target);
}

// Evaluations side by side, each on one thread of its own with its own rendering: what this machine gives
// that many threads at once. The summed items_per_second over that of the single copy is the most that
// any split of one evaluation among as many threads could reach here; on a shared machine, where some
// cores run markedly slower while their neighbours are busy, it may fall well short of the count. The
// processor time is each copy's own per evaluation.
void BM_SideBySide(benchmark::State& state)
{
    const EvolvedTarget& evolved = Evolved(static_cast<TargetSize>(state.range(0)));
    const std::unique_ptr<CPixelImage> rendering = BenchSupport::MakeRenderingFor(*evolved.target);
    // The copies start at different candidates, so that they do not run in step.
    size_t next = static_cast<size_t>(state.thread_index()) * 7 % evolved.run.candidates.size();
    for (auto _ : state) {
        const Genome& genome = evolved.run.candidates[next];
        next = (next + 1) % evolved.run.candidates.size();
        benchmark::DoNotOptimize(ScoreGenome(genome, *evolved.target, *rendering));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(evolved.target->width) * evolved.target->height,
                                                  benchmark::Counter::kAvgThreads);
}

// Once before and after the copies run: the target is made before any copy reads it, and every
// evaluation is done on its caller's thread alone.
void SideBySideSetup(const benchmark::State& state)
{
    Evolved(static_cast<TargetSize>(state.range(0)));
    SetFitnessThreads(1);
}

void SideBySideTeardown(const benchmark::State&)
{
    SetFitnessThreads(0);
}

void AllSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("size")->Arg(Halved256x256)->Arg(Crop300x200)->Arg(Full512x512);
    benchmark->Unit(benchmark::kMicrosecond);
}

// The thread counts of the evaluation: the same on every machine and platform, so that runs compare
// one to one; where there are fewer cores, the larger counts show what waiting threads cost.
constexpr int kThreadCounts[] = {1, 2, 4, 8};

// 1, 2, 4 and 8 copies, as far as the machine has that many cores.
std::vector<int> CopyCounts()
{
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<int> counts;
    for (int count : kThreadCounts)
        if (count == 1 || count <= cores)
            counts.push_back(count);
    return counts;
}

// Every size with 1, 2, 4 and 8 copies, as far as the machine has cores.
void AllSizesSideBySide(benchmark::internal::Benchmark* benchmark)
{
    AllSizes(benchmark);
    for (int copies : CopyCounts())
        benchmark->Threads(copies);
    benchmark->Setup(SideBySideSetup)->Teardown(SideBySideTeardown);
    benchmark->UseRealTime();
}

// Every size on 1, 2, 4 and 8 threads, and on the default count.
void AllSizesAndThreads(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"size", "threads"});
    for (int64_t size : {Halved256x256, Crop300x200, Full512x512}) {
        for (int threads : kThreadCounts)
            benchmark->Args({size, threads});
        benchmark->Args({size, 0});
    }
    // The workers' time does not show in the calling thread's, so the clock is the wall's.
    benchmark->UseRealTime();
    benchmark->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Reference)->Apply(AllSizes);
BENCHMARK(BM_Fast)->Apply(AllSizesAndThreads);
BENCHMARK(BM_FastPortable)->Apply(AllSizes);
BENCHMARK(BM_Floor)->Apply(AllSizes);
BENCHMARK(BM_FloorRowSteps)->Apply(AllSizes);
BENCHMARK(BM_RunIteration)->Apply(AllSizesAndThreads);
BENCHMARK(BM_SideBySide)->Apply(AllSizesSideBySide);

}  // namespace
