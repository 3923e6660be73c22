#pragma once

#include <cstdint>

#include "evolution/genome.h"
#include "image/pixel_image.h"

// Which code finishes each row of the fast evaluation.
enum class FitnessPath {
    Dispatched,  // the best SIMD instruction set of this machine, chosen at run time
    Portable,    // plain C++ that runs anywhere; kept selectable for tests and benchmarks
};

// ScoreGenome on a chosen path. Both paths give the reference's bytes and score for every genome.
//
// Method: each circle is reduced to its exact covered column span in every row it reaches (an integer
// square root of radius^2 - dy^2 - 1, since the inside test is strict). Per row, a circle's colour is
// added at its span's first column and taken off after its last one; a running sum along the row then
// gives every column's 32-bit channel sums, which are shifted, clamped, written and measured in the same
// pass. Rows are done in pairs, so that one vector carries a column of both; in the pairs where a circle
// covers both rows from side to side, its colour is added once at column 0 instead. Scratch space lives
// per thread and grows only with the image, so a warm call allocates nothing.
//
// Images whose format does not fit (a size mismatch, not three bytes per pixel, no buffer) are left
// untouched and score 0, so no byte outside either buffer is ever read or written. A rendering that shares
// pixels with the target is scored by the reference, whose per-pixel order alone defines that case.
int64_t ScoreGenomeOnPath(FitnessPath path, const Genome& genome, const CPixelImage& target,
                          CPixelImage& rendering);

// The floor of any evaluation: copies a finished rendering, source, into rendering and measures its error
// against target, nothing else: all pixels in one run in the widest vectors, each block of pixels stored
// as loaded and measured from the same registers. All three images share one format and the rendering
// shares no pixels with the others; anything else scores 0 and changes nothing.
int64_t CopyAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target,
                       CPixelImage& rendering);

// The same result row by row in the steps of the evaluation's row pass (four pixels from one 128-bit
// vector), kept to compare the row pass with a copy of its own shape.
int64_t WriteAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target,
                        CPixelImage& rendering);

// Name of the instruction set that the dispatched path uses on this machine.
const char* DispatchedTargetName();
