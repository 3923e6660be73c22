#pragma once

#include <cstdint>

#include "evolution/fitness.h"
#include "image/pixel_image.h"

// The floor passes of the evaluation's benchmarks: what writing and measuring the pixels costs alone.
namespace BenchSupport {

// The floor of any evaluation: copies a finished rendering, source, into rendering and measures its error
// against target, nothing else: all pixels in one run in the widest vectors, each block of pixels stored
// as loaded and measured from the same registers. All three images share one format and the rendering
// shares no pixels with the others; anything else scores 0 and changes nothing.
int64_t CopyAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target, CPixelImage& rendering);

// The same result row by row in the steps of the evaluation's 128-bit row pass (four pixels from one
// vector), kept to compare the row pass with a copy of its own shape.
int64_t WriteAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target, CPixelImage& rendering);

}  // namespace BenchSupport
