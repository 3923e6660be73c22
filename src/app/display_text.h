#pragma once

#include <cstdint>
#include <string>

#include "evolution/genome.h"

// The two texts the window shows. Both functions replace the content of `text` and reuse its capacity,
// so a caller that keeps the string allocates only on the first call.

// One line per circle, numbered from 0: "number x y radius red green blue\n", each value a signed decimal
// padded with zeros to at least three characters (-1 prints as "-01", 256 as "256").
void FormatGenomeListing(const Genome& genome, std::string& text);

// What the status text is made of.
struct StatusFigures {
    int32_t iteration = 0;
    int64_t lastStoredScore = 0;
    int64_t bestScore = 0;
    const int64_t* scores = nullptr;     // kPopulationSize entries
    const Genome* bestGenome = nullptr;  // its circles with some colour are counted
    int64_t pixelCount = 1;              // of the working target; must be positive
};

// The status text's error figure: the square root of the best score divided by the pixel count (an
// integer division), the root of the mean squared pixel error.
double StatusError(int64_t bestScore, int64_t pixelCount);

// 24 lines: the iteration and a constant 0; the last stored score; the best score, its root mean error
// per pixel and the number of coloured circles; the average slot score; then one line per slot.
void FormatStatus(const StatusFigures& figures, std::string& text);
