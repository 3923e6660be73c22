// velquin-batch's run beside the engine's headless loop on the halved demo picture: the same iterations
// from the same seed, once with a host that does nothing and once with the batch tool's host, which
// checks its stop conditions after every iteration and redraws a terminal progress line four times a
// second (into /dev/null here). The ratio of the two rates is the batch tool's overhead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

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

void BM_BatchRun(benchmark::State& state)
{
    const CPixelImage& target = Target();
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    RunSettings settings;
    settings.seed = kSeed;
    settings.stop.iterations = kIterationsPerRun;
    settings.stop.seconds = 1e9;  // a bound that never ends the run but is checked, and drawn as a bar
    settings.progressStream = sink;
    settings.progressMode = ProgressMode::Terminal;
    CBatchRun run("tralo_color.bmp", target, settings, PictureOutputs{});
    for (auto _ : state)
        run.Run(nullptr);
    state.SetItemsProcessed(state.iterations() * kIterationsPerRun);
    std::fclose(sink);
}
BENCHMARK(BM_BatchRun)->Unit(benchmark::kMillisecond);

}  // namespace
