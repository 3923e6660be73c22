#pragma once

#include <cstdint>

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
// The score of the candidate most recently stored in the population; only the status text reads it.
extern int64_t lastStoredScore;
