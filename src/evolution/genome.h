#pragma once

#include <cstdint>

#include "image/pixel_image.h"

constexpr int kCircleCount = 150;
constexpr int kPopulationSize = 20;
// Stands for a score not yet set; above every real score of a target of fewer than 17 million pixels.
constexpr int64_t kUnsetScore = 10'000'000'000'000;

// A filled circle whose colour is added, in 1/256 intensity steps, into every pixel it covers.
struct Circle {
    int32_t x;
    int32_t y;
    int32_t radius;  // 0 or less covers nothing
    int32_t red;
    int32_t green;
    int32_t blue;
};

// A plain value of 150 circles, copied whole.
struct Genome {
    Circle circles[kCircleCount];
};

// Process-wide evolution state; it lives as long as the process.
extern Genome candidate;
extern Genome population[kPopulationSize];
extern int64_t scores[kPopulationSize];
extern Genome bestGenome;
extern int64_t bestScore;
extern int32_t iteration;

// Renders candidate into every pixel of rendering and returns the sum over all pixels of the squared sum
// of the three channel differences against target. Both images have the same size and three bytes per
// pixel. This is the fast evaluation that the evolution uses.
int64_t ScoreCandidate(const CPixelImage& target, CPixelImage& rendering);

// The same for any genome; ScoreCandidate is ScoreGenome(candidate, ...).
int64_t ScoreGenome(const Genome& genome, const CPixelImage& target, CPixelImage& rendering);

// The straightforward per-pixel evaluation: every circle tested at every pixel. It is the oracle that
// ScoreCandidate must match byte for byte. A circle covers pixel (px, py) when radius > 0 and
// (px - x)^2 + (py - y)^2 < radius^2, decided exactly for every 32-bit field value. The three channel
// sums wrap as 32-bit two's complement, are shifted right by 8 (floor) and clamped to [0, 255]. A target
// with no rows or no columns scores 0 and leaves rendering untouched, and so do images that are not both
// three bytes per pixel of the same size with a buffer (a grey picture is never read past its end).
int64_t ScoreCandidateReference(const Genome& genome, const CPixelImage& target, CPixelImage& rendering);
