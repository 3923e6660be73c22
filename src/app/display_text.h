#pragma once

#include <cstdint>
#include <string>

#include "evolution/genome.h"

// The status text the window shows; the genome listing beside it is the engine's FormatGenomeListing
// (evolution/genome_text.h). FormatStatus replaces the content of `text` and reuses its capacity, so a
// caller that keeps the string allocates only on the first call.

// What the status text is made of.
struct StatusFigures {
    int32_t iteration = 0;
    int64_t lastStoredScore = 0;
    int64_t bestScore = 0;
    const int64_t* scores = nullptr;     // kPopulationSize entries
    const Genome* bestGenome = nullptr;  // its circles with some colour are counted
    int64_t pixelCount = 1;              // of the working target; must be positive
};

// 24 lines: the iteration and a constant 0; the last stored score; the best score, its root mean error
// per pixel (StatusError) and the number of coloured circles; the average slot score; then one line per slot.
void FormatStatus(const StatusFigures& figures, std::string& text);
