#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "evolution/evolution_loop.h"
#include "evolution/evolution_snapshot.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "image/pixel_image.h"

// Shared inputs of the engine's benchmarks: the demo picture halved, and genomes from an evolved run
// rather than random noise.
namespace BenchSupport {

// The demo picture (tralo_color.bmp in the data folder), as the benchmarks' build names it.
const char* DemoPicturePath();

// Reads an Rgb picture and returns it halved the way the application makes its working target (for even
// sizes every second pixel of every second row: 512 x 512 becomes 256 x 256). A picture that cannot be
// read, or is not Rgb, ends the process with a message: a benchmark must never measure an empty image.
std::unique_ptr<CPixelImage> LoadHalvedPicture(const char* path);

// An Rgb image of the same size as the target, for renderings.
std::unique_ptr<CPixelImage> MakeRenderingFor(const CPixelImage& target);

// A host without a window: ignores the display call-backs and stops after a fixed number of iterations.
class CHeadlessHost : public CEvolutionHostInterface {
public:
    explicit CHeadlessHost(int64_t iterations) : remaining(iterations) {}
    void ShowNewBest() override {}
    void ShowStatus() override {}
    bool StopRequested() override { return remaining-- <= 0; }

private:
    int64_t remaining;
};

// Resets the evolution state, seeds the random source and runs the given number of iterations on
// target; the process-wide state then holds the evolved run.
void EvolveHeadless(const CPixelImage& target, uint32_t seed, int iterations);

// A stretch of an evolved run that can be replayed: the state it starts from, the seed that replaces its
// random source there, and the candidates its iterations score, each a mutation or recombination of what came
// before: the genomes an evaluation meets in practice. Scoring one genome over and over flatters an
// evaluation whose branches learn that genome.
struct ReplayableRun {
    EvolutionSnapshot start;
    uint32_t replaySeed;
    std::vector<Genome> candidates;
};

// Evolves for the given number of iterations from seed, then records the next count iterations from
// replaySeed.
ReplayableRun RecordRun(const CPixelImage& target, uint32_t seed, int iterations, int count, uint32_t replaySeed);

// Puts the evolution state and the random source back to the start of the run: the next
// run.candidates.size() iterations score exactly run.candidates.
void StartReplay(const ReplayableRun& run);

// One RunIteration per benchmark iteration, over the run's stretch again and again, so that the
// iterations score run.candidates; the clock stops while the start is put back.
void RunReplayedIterations(benchmark::State& state, const ReplayableRun& run, const CPixelImage& target,
                           CPixelImage& rendering);

}  // namespace BenchSupport
