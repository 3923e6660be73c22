#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "evolution/fit_workers.h"
#include "evolution/genome.h"
#include "image/pixel_image.h"

// The fitting method: circles added one at a time to a running rendering, on the demo's picture model
// (colours add over black in 1/256 intensity steps; each channel's 32-bit sum is shifted right by 8 and
// clamped to 0 .. 255), so the evaluation renders its circles to the same bytes.
//
// Each step looks for the circle that lowers the squared error per channel most. Numbered chains each
// draw random circles, keep the best and refine it by hill climbing on position and radius; the chains
// run on the worker threads and their winners are compared in chain order. A candidate's cost needs only
// its own rows: its best colour over the pixels it covers is the mean of what the rendering lacks there,
// so per-row prefix sums of that lack give its gain from two reads per row. The winner's colour, whole
// intensity steps, is then checked exactly after the shift and the clamps, and the circle is kept only
// when the error falls. With a circle limit, once that many
// stand, each step instead takes one circle out in turn, looks for a better one against the rest (the old
// one among the starting points) and puts back whichever does better.
//
// Every random draw of a step comes from the seed, the step's number and the chain's number, so the same
// seed gives the same circles for every thread count.

// Renders count circles over black into rendering and returns the evaluation's score against target (the
// sum over pixels of the squared sum of the three channel differences), exactly as ScoreCandidateReference
// does for a genome of these circles: the same covered pixels, wrapping sums, shift and clamps. Images that
// are not both three bytes per pixel of one size with a buffer are left untouched and score 0.
int64_t RenderCircles(const Circle* circles, size_t count, const CPixelImage& target, CPixelImage& rendering);

// The sum over pixels and channels of the squared channel differences of two images of one format.
int64_t SquaredChannelError(const CPixelImage& picture, const CPixelImage& target);

// The largest radius the fit tries on a picture of width x height.
int32_t FitLargestRadius(int32_t width, int32_t height);

// How far beyond a side of the picture a centre may lie: an eighth of the side. Circles centred just off the
// picture fit its edges; on the demo's picture they lowered the error of 150 circles after 5 s from about
// 31.2 to 30.8. A fit tries them only with a circle limit.
int32_t FitCentreMargin(int32_t side);

// True for a circle a fit of a width x height picture could have made: its centre on the picture or within
// FitCentreMargin of it, its radius from 1 to FitLargestRadius, its colours whole intensity steps from
// -255 to 255.
bool FitCanMake(const Circle& circle, int32_t width, int32_t height);

struct FitSettings {
    uint32_t seed = 0;
    int threads = 1;            // 1 .. 64, the calling thread included
    size_t circleLimit = 0;     // 0: no limit
    int chains = 16;            // per step
    int randomCandidates = 64;  // per chain, before its hill climbing
    int climbAttempts = 96;     // per chain: moves tried, each kept when it gains
};

class CCircleFit {
public:
    // target: three bytes per pixel, at least 1 x 1; it is copied.
    CCircleFit(const CPixelImage& target, const FitSettings& settings);
    ~CCircleFit();

    CCircleFit(const CCircleFit&) = delete;
    CCircleFit& operator=(const CCircleFit&) = delete;

    // One step: adds a circle, or below the limit refits one. True when the rendering changed, which is
    // then a new best: the error only ever falls.
    bool Step();

    // Puts back a state that steps of a fit with the same target and settings reached: its circles, its
    // step count and where its refitting stands. Continuing from it gives the steps that fit would have
    // made. Returns false and changes nothing when no such fit could have made them: a circle outside
    // the picture or beyond the largest radius, a colour not in whole intensity steps up to 255, more
    // circles than the limit or than steps.
    bool Restore(const std::vector<Circle>& circles, int64_t steps, size_t refitCursor);

    const std::vector<Circle>& Circles() const { return circles; }
    const CPixelImage& Rendering() const { return *rendering; }
    int64_t Steps() const { return steps; }
    size_t RefitCursor() const { return refitCursor; }
    // The evaluation's score of the rendering, and its squared error per channel.
    int64_t Score() const { return score; }
    int64_t SquaredError() const { return squaredError; }
    // Candidates scored by every step so far in this object (for benchmarks and progress figures).
    int64_t CandidatesScored() const { return candidatesScored; }

    // The approximate gain of one candidate against the rendering as it stands, as the search sees it;
    // for benchmarks.
    double CandidateGain(int32_t x, int32_t y, int32_t radius) const;

    struct Found {
        int32_t x = 0;
        int32_t y = 0;
        int32_t radius = 0;
        double gain = 0;
    };

private:
    struct ExactChange {
        int64_t squaredError;
        int64_t score;
    };

    void Reset();
    bool TryAdd();
    bool TryRefit();
    Found Search(const Found* start);
    Found RunChain(int chain, const Found* start) const;
    // Calls visit(row, start, stop) for each row the circle at (x, y) covers, with its covered columns
    // [start, stop) inside the picture; a row with none is passed over.
    template <typename Visit>
    void ForEachSpan(int32_t x, int32_t y, int32_t radius, Visit&& visit) const;
    Circle SolveColour(const Found& found) const;
    Circle RefineColour(const Circle& solved);
    ExactChange ChangeOf(const Circle& circle, int32_t sign) const;
    void Apply(const Circle& circle, int32_t sign);

    int32_t width;
    int32_t height;
    FitSettings settings;
    std::vector<uint8_t> target;
    std::vector<uint32_t> sums;
    std::unique_ptr<CPixelImage> rendering;
    // Per row, width + 1 entries of four words: the running sums along the row of target - rendering for
    // red, green and blue, then 0.
    std::vector<int32_t> prefix;
    // Half widths of the covered spans: for radius r from offset halfWidthStart[r], entry |dy| < r.
    std::vector<int32_t> halfWidthStart;
    std::vector<int16_t> halfWidths;
    int32_t maxRadius;

    std::vector<Circle> circles;
    int64_t steps = 0;
    size_t refitCursor = 0;
    int64_t score = 0;
    int64_t squaredError = 0;
    int64_t candidatesScored = 0;
    std::vector<Found> chainResults;
    std::vector<std::pair<int32_t, int32_t>> covered;  // per covered channel: the shifted sum, the target
    std::unique_ptr<CFitWorkers> workers;
};
