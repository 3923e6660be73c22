#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "evolution/genome.h"

// What the window's texts and the batch tool's outputs both say about a genome and its score.

// One line per circle, numbered from 0: "number x y radius red green blue\n", each value a signed decimal
// padded with zeros to at least three characters (-1 prints as "-01", 256 as "256"). Replaces the
// content of `text` and reuses its capacity, so a caller that keeps the string allocates only once.
void FormatGenomeListing(const Genome& genome, std::string& text);

// The same lines for any number of circles, such as the fitting method's.
void FormatCircleListing(const Circle* circles, size_t count, std::string& text);

// The error figure: the square root of the best score divided by the pixel count (an integer division),
// the root of the mean squared pixel error. pixelCount must be positive.
double StatusError(int64_t bestScore, int64_t pixelCount);
