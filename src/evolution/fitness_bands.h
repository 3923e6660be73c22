#pragma once

// One evaluation shared among threads: the picture's pairs of rows split into bands, one per thread, each
// sized to its thread's pace in the last calls, with threads that are done taking over the back halves of
// bands that are not.
#include <cstdint>
#include <optional>

#include "evolution/fitness_range.h"
#include "evolution/genome.h"
#include "image/pixel_image.h"

namespace FitnessDetail {

// The evaluation in threads bands (2 .. the picture's pairs of rows, at most kMaxFitnessThreads) on the
// worker pool; nothing, having done nothing, when another caller's shared evaluation or call of the pool
// is under way.
std::optional<uint64_t> ScoreInSharedBands(const Kernels& kernels, const Genome& genome, const CPixelImage& target,
                                           CPixelImage& rendering, int threads);

// The bands of a shared evaluation done one after the other on the calling thread, as
// ScoreGenomeInBandsAlone describes; bands is 1 .. the picture's pairs of rows, at most kMaxFitnessThreads.
uint64_t ScoreInBandsAlone(const Kernels& kernels, const Genome& genome, const CPixelImage& target,
                           CPixelImage& rendering, int bands, bool backHalvesFirst, const float* paces);

}  // namespace FitnessDetail
