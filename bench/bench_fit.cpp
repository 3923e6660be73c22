// The fitting method's inner work: one candidate's estimated gain from the per-row prefix sums, and whole
// steps (chains of candidates spread over the fit's threads), both counted in candidates per second. Run
// the stepping benchmark pinned to at least as many cores as its largest thread count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "evolution/fit_circles.h"

namespace {

// A fit of the halved demo picture with circles standing, as the candidates meet it after the first
// second or so.
std::unique_ptr<CCircleFit> FitUnderWay(const CPixelImage& target, int threads, int circles)
{
    FitSettings settings;
    settings.seed = 1;
    settings.threads = threads;
    auto fit = std::make_unique<CCircleFit>(target, settings);
    while (fit->Circles().size() < static_cast<size_t>(circles))
        fit->Step();
    return fit;
}

const CPixelImage& Target()
{
    static const std::unique_ptr<CPixelImage> target = BenchSupport::LoadHalvedPicture(BenchSupport::DemoPicturePath());
    return *target;
}

void BM_CandidateGain(benchmark::State& state)
{
    const CPixelImage& target = Target();
    const std::unique_ptr<CCircleFit> fit = FitUnderWay(target, 1, 300);
    const int32_t largest = static_cast<int32_t>(state.range(0));
    std::mt19937 random(3);
    struct Candidate {
        int32_t x, y, radius;
    };
    std::vector<Candidate> candidates(4096);
    for (Candidate& candidate : candidates)
        candidate = {static_cast<int32_t>(random() % static_cast<uint32_t>(target.width)),
                     static_cast<int32_t>(random() % static_cast<uint32_t>(target.height)),
                     1 + static_cast<int32_t>(random() % static_cast<uint32_t>(largest))};
    size_t next = 0;
    for (auto _ : state) {
        const Candidate& candidate = candidates[next];
        benchmark::DoNotOptimize(fit->CandidateGain(candidate.x, candidate.y, candidate.radius));
        next = (next + 1) % candidates.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CandidateGain)->ArgName("largest_radius")->Arg(16)->Arg(128);

void BM_FitStep(benchmark::State& state)
{
    const CPixelImage& target = Target();
    const std::unique_ptr<CCircleFit> fit = FitUnderWay(target, static_cast<int>(state.range(0)), 300);
    const int64_t before = fit->CandidatesScored();
    for (auto _ : state)
        benchmark::DoNotOptimize(fit->Step());
    state.SetItemsProcessed(fit->CandidatesScored() - before);
    state.counters["circles"] = static_cast<double>(fit->Circles().size());
}
BENCHMARK(BM_FitStep)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
