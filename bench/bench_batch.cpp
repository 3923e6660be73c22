// velquin-batch's run beside the engine's headless loop on the halved demo picture: the same iterations
// from the same seed, once with a host that does nothing and once with the batch tool's host, which
// checks its stop conditions after every iteration and redraws a terminal progress line four times a
// second (into /dev/null here). The ratio of the two rates is the batch tool's overhead.
//
// Each run gets its rendering image the same way on both sides, allocated afresh: where that buffer lies
// relative to the target's changes the evaluation's speed by a few per cent (two buffers at the same
// offset within a 4 KiB page make the target's loads wait on the rendering's stores), which would
// otherwise swamp the host's cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "batch/batch_run.h"
#include "bench_support.h"

namespace {

constexpr uint32_t kSeed = 1;
constexpr int kIterationsPerRun = 2'000;

const CPixelImage& Target()
{
    static const std::unique_ptr<CPixelImage> target = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
    return *target;
}

void BM_HeadlessLoop(benchmark::State& state)
{
    const CPixelImage& target = Target();
    for (auto _ : state)
        BenchSupport::EvolveHeadless(target, kSeed, kIterationsPerRun);
    state.SetItemsProcessed(state.iterations() * kIterationsPerRun);
}
BENCHMARK(BM_HeadlessLoop)->Unit(benchmark::kMillisecond);

RunSettings BatchSettings(FILE* sink)
{
    RunSettings settings;
    settings.seed = kSeed;
    settings.stop.iterations = kIterationsPerRun;
    settings.stop.seconds = 1e9;  // a bound that never ends the run but is checked, and drawn as a bar
    settings.progressStream = sink;
    settings.progressMode = ProgressMode::Terminal;
    return settings;
}

void BM_BatchRun(benchmark::State& state)
{
    const CPixelImage& target = Target();
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state)
        CBatchRun("tralo_color.bmp", target, BatchSettings(sink), PictureOutputs{}).Run(nullptr);
    state.SetItemsProcessed(state.iterations() * kIterationsPerRun);
    std::fclose(sink);
}
BENCHMARK(BM_BatchRun)->Unit(benchmark::kMillisecond);

}  // namespace

// The two runs back to back in each benchmark iteration, in alternating order, so that a load that
// changes over seconds falls on both alike; the counter batch_rate is the median over the pairs of the
// batch run's rate divided by the headless loop's.
// Run it with --benchmark_min_time=3 or more for a figure: every pair takes a fifth of a second.
void BM_BatchAgainstHeadlessPaired(benchmark::State& state)
{
    const CPixelImage& target = Target();
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    bool batchFirst = false;
    for (auto _ : state) {
        double headlessSeconds = 0;
        double batchSeconds = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool batch = (turn == 0) == batchFirst;
            const Clock::time_point start = Clock::now();
            if (batch)
                CBatchRun("tralo_color.bmp", target, BatchSettings(sink), PictureOutputs{}).Run(nullptr);
            else
                BenchSupport::EvolveHeadless(target, kSeed, kIterationsPerRun);
            (batch ? batchSeconds : headlessSeconds) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        ratios.push_back(headlessSeconds / batchSeconds);
        batchFirst = !batchFirst;
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["batch_rate"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    std::fclose(sink);
}
BENCHMARK(BM_BatchAgainstHeadlessPaired)->Unit(benchmark::kMillisecond);
