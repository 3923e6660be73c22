/*
 * Prepares the benchmarks' inputs and drives the evolution loop without a window. The evolution
 * state and the random source are shared by the whole process, so the order of calls matters:
 * state is reset or restored, the source is seeded, then iterations run. Recording evolves a run,
 * snapshots it, reseeds and collects genomes; replaying restores that snapshot and seed so the
 * same genomes come up under the clock.
 */
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "evolution/random_source.h"
#include "image_processor/image_processor.h"

#ifndef VELQUIN_DATA_DIR
#error "VELQUIN_DATA_DIR must name the data folder"
#endif

namespace BenchSupport {

namespace {

[[noreturn]] void Fail(const char* what, const char* path)
{
    std::fprintf(stderr, "bench_support: %s: %s\n", what, path);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

const char* DemoPicturePath()
{
    return VELQUIN_DATA_DIR "/tralo_color.bmp";
}

std::unique_ptr<CPixelImage> LoadHalvedPicture(const char* path)
{
    CPixelImage picture;
    if (!picture.Load(path))
        Fail("cannot read the picture", path);
    if (picture.type != Rgb || picture.bytesPerPixel != 3 || picture.width < 2 || picture.height < 2)
        Fail("the picture is not an Rgb image of at least 2 x 2 pixels", path);

    // Integer division drops an odd last column or row, 5 x 3 becoming 2 x 1; the minimum of 2
    // checked above keeps both sides at least 1.
    auto halved = std::make_unique<CPixelImage>(picture.width / 2, picture.height / 2, Rgb, false);
    ImageProcessor::Resize(&picture, halved.get(), nullptr, true);
    return halved;
}

std::unique_ptr<CPixelImage> MakeRenderingFor(const CPixelImage& target)
{
    return std::make_unique<CPixelImage>(target.width, target.height, Rgb, false);
}

void EvolveHeadless(const CPixelImage& target, uint32_t seed, int iterations)
{
    ResetEvolutionState();
    SeedRandom(seed);
    const std::unique_ptr<CPixelImage> rendering = MakeRenderingFor(target);
    CHeadlessHost host(iterations);
    RunEvolution(target, *rendering, host);
}

ReplayableRun RecordRun(const CPixelImage& target, uint32_t seed, int iterations, int count, uint32_t replaySeed)
{
    EvolveHeadless(target, seed, iterations);
    ReplayableRun run{TakeEvolutionSnapshot(), replaySeed, {}};
    SeedRandom(replaySeed);
    const std::unique_ptr<CPixelImage> rendering = MakeRenderingFor(target);
    CHeadlessHost host(0);
    for (int i = 0; i < count; ++i) {
        // Stored before the iteration runs, because RunIteration works on the shared candidate and
        // moves it on.
        run.candidates.push_back(candidate);
        RunIteration(target, *rendering, host);
    }
    return run;
}

void StartReplay(const ReplayableRun& run)
{
    RestoreEvolutionSnapshot(run.start);
    SeedRandom(run.replaySeed);
}

void RunReplayedIterations(benchmark::State& state, const ReplayableRun& run, const CPixelImage& target,
                           CPixelImage& rendering)
{
    CHeadlessHost host(0);
    const size_t stretch = run.candidates.size();
    // Starting at the end of the stretch makes the first pass restore the start; with 3
    // candidates, restores come before iterations 0, 3, 6 and so on.
    size_t done = stretch;
    for (auto _ : state) {
        if (done == stretch) {
            state.PauseTiming();
            StartReplay(run);
            state.ResumeTiming();
            done = 0;
        }
        RunIteration(target, rendering, host);
        ++done;
    }
}

}  // namespace BenchSupport
