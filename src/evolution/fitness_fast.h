#pragma once

#include <cstdint>

#include "evolution/genome.h"
#include "image/pixel_image.h"

// Which code finishes each row of the fast evaluation.
enum class FitnessPath {
    Dispatched,  // the best SIMD instruction set of this machine, chosen at run time
    Portable,    // plain C++ that runs anywhere; kept selectable for tests and benchmarks
};

// ScoreGenome on a chosen path. Both paths give the reference's bytes and score.
//
// Method: circles are reduced to exact covered column spans per row (integer square root of
// radius^2 - dy^2 - 1, since the inside test is strict). Three 32-bit channel sums per column are kept
// from one row to the next, and only the columns a circle gains or loses between two rows are updated.
// Each row then shifts, clamps, writes and measures its pixels in one pass. Scratch space lives per thread
// and grows only with the image width and the circle count, so a call allocates nothing once warm.
//
// Images whose format does not fit (a size mismatch, not three bytes per pixel, no buffer) are left
// untouched and score 0, so no byte outside either buffer is ever read or written.
int64_t ScoreGenomeOnPath(FitnessPath path, const Genome& genome, const CPixelImage& target,
                          CPixelImage& rendering);

// The floor of any evaluation: copies source into rendering and measures its error against target, with
// the same row pass as the evaluation but without any circle. All three images share one format.
int64_t WriteAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target,
                        CPixelImage& rendering);

// Name of the instruction set that the dispatched path uses on this machine.
const char* DispatchedTargetName();
