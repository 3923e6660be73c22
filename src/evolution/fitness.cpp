// The fast exact evaluation's entry points and how many threads it uses: the same rendering bytes and
// score as the per-pixel reference, for every genome, from column spans instead of per-pixel circle tests
// (fitness_range.cpp), in bands of rows shared among threads (fitness_bands.cpp).
#include "evolution/fitness.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "evolution/fitness_bands.h"
#include "evolution/fitness_range.h"

using FitnessDetail::Kernels;

namespace {

// 0 while the default applies.
std::atomic<int> chosenThreads{0};

// VELQUIN_THREADS as a count of threads, or 0 when it is unset or not a whole number in range.
int ThreadsFromEnvironment()
{
    const char* text = std::getenv("VELQUIN_THREADS");
    if (text == nullptr || *text == '\0')
        return 0;
    int value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
        if (value > kMaxFitnessThreads)
            return 0;
    }
    return value;
}

}  // namespace

int FitnessUsableCores()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int DefaultFitnessThreads(int32_t width, int32_t height, int cores)
{
    const int64_t pixels = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0);
    const int64_t byPicture = std::max<int64_t>(1, pixels / kPixelsPerFitnessThread);
    // Beyond two cores one is left to the rest of the program: with its window, the X server and the
    // display path need a core while the evaluation runs.
    const int usable = cores > 2 ? cores - 1 : std::max(cores, 1);
    const int64_t most = std::min(usable, kMostDefaultFitnessThreads);
    return static_cast<int>(std::min(byPicture, most));
}

void SetFitnessThreads(int count)
{
    chosenThreads.store(std::clamp(count, 0, kMaxFitnessThreads), std::memory_order_relaxed);
}

int FitnessThreadsFor(int32_t width, int32_t height)
{
    const int chosen = chosenThreads.load(std::memory_order_relaxed);
    if (chosen > 0)
        return chosen;
    static const int fromEnvironment = ThreadsFromEnvironment();
    if (fromEnvironment > 0)
        return fromEnvironment;
    static const int cores = FitnessUsableCores();
    return DefaultFitnessThreads(width, height, cores);
}

namespace {

// The score of images that the fast evaluation does not score itself, or nothing: those it cannot score
// are left alone (0), and a rendering that shares pixels with the target is scored by the reference,
// since the row passes read a row of the target before they write it and only the per-pixel order gives
// that case's result.
std::optional<int64_t> ScoredElsewhere(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    if (target.width <= 0 || target.height <= 0 || !FitnessDetail::FormatFits(target, rendering))
        return 0;
    if (FitnessDetail::Overlap(target, rendering))
        return ScoreCandidateReference(genome, target, rendering);
    return std::nullopt;
}

}  // namespace

int64_t ScoreGenomeOnPath(FitnessPath path, const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    if (const std::optional<int64_t> score = ScoredElsewhere(genome, target, rendering))
        return *score;
    const Kernels kernels = FitnessDetail::ChooseKernels(path);
    const int threads = std::min(FitnessThreadsFor(target.width, target.height), FitnessDetail::PairsOf(target));
    if (threads > 1)
        if (const std::optional<uint64_t> total =
                FitnessDetail::ScoreInSharedBands(kernels, genome, target, rendering, threads))
            return static_cast<int64_t>(*total);
    return static_cast<int64_t>(FitnessDetail::ScoreAlone(kernels, genome, target, rendering));
}

int64_t ScoreGenomeInBandsAlone(FitnessPath path, const Genome& genome, const CPixelImage& target,
                                CPixelImage& rendering, int bands, bool backHalvesFirst, const float* paces)
{
    if (const std::optional<int64_t> score = ScoredElsewhere(genome, target, rendering))
        return *score;
    return static_cast<int64_t>(FitnessDetail::ScoreInBandsAlone(
        FitnessDetail::ChooseKernels(path), genome, target, rendering,
        std::clamp(bands, 1, std::min(FitnessDetail::PairsOf(target), kMaxFitnessThreads)), backHalvesFirst, paces));
}

int64_t ScoreGenome(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenomeOnPath(FitnessPath::Dispatched, genome, target, rendering);
}

int64_t ScoreCandidate(const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenome(candidate, target, rendering);
}