#pragma once

#include <cstddef>
#include <cstdint>

#include "evolution/genome.h"

// The inner loops of the fast evaluation, each in a portable form and in a form compiled for every SIMD
// instruction set and chosen at run time: span placement (fitness_spans.cpp) and the row pass
// (fitness_rows.cpp).

// Largest radius and centre offset for which the dispatched span computation is exact: radius^2 and x +- radius
// then stay within 32-bit lanes and a single-precision root is off by at most one.
constexpr int32_t kSimdSpanRadiusLimit = 1 << 15;
constexpr int32_t kSimdSpanCentreLimit = 1 << 30;

// Largest radius of a direct circle (see DirectCircles): below 2^24 the truncated single-precision root
// is floor(sqrt(value)) itself, so radius^2 - 1 stays there and no correction is needed.
constexpr int32_t kDirectRadiusLimit = 1 << 12;

// Covered columns of one circle in count consecutive rows, the first at vertical offset firstDy from the
// centre (|dy| < radius in every row): the columns start <= px < stop, clipped to the image, stored as
// spans[2 i] = start and spans[2 i + 1] = stop for row i. Both lie in [0, width], and a row that covers no
// column of the image has start == stop. The dispatched form needs radius <= kSimdSpanRadiusLimit and
// |x| <= kSimdSpanCentreLimit.
void ComputeSpansPortable(int32_t x, int32_t radius, int64_t firstDy, int32_t count, int32_t width, int32_t* spans);
using ComputeSpansFunction = void (*)(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width,
                                      int32_t* spans);

// A circle that colours part of the image, with its span in each row it reaches.
struct SpanCircle {
    uint32_t colour[4];  // red, green, blue as two's-complement words, so that sums wrap; then 0
    int32_t firstRow;
    int32_t lastRow;
    // (start, stop) per row from firstRow, as ComputeSpans gives them, with an empty span (both ends at the
    // image's width) for rows firstRow - 1 and lastRow + 1, so that both rows of any pair the circle
    // reaches can be read.
    const int32_t* spans;
    int32_t activeSlot;    // place in the list of active circles while it is there
    int32_t nextStarting;  // next circle that enters the list at the same pair, or -1
    int32_t nextEnding;    // next circle that leaves the list at the same pair, or -1
    // Circles up to kDirectRadiusLimit get their spans row by row from a DirectCircles entry instead of
    // from a table: centre and radius^2 - 1.
    bool direct;
    int32_t x;
    int32_t y;
    int32_t limit;
};

// The active circles whose spans are computed as the rows are reached, as arrays of their centres,
// radius^2 - 1 and colours, small enough to stay in L1 and read a vector of circles at a time. Every entry
// up to kCapacity holds finite values (zero at first), so that full vectors may be read past the count.
struct DirectCircles {
    static constexpr int kCapacity = kCircleCount + 16;
    alignas(64) int32_t x[kCapacity] = {};
    alignas(64) int32_t y[kCapacity] = {};
    alignas(64) int32_t limit[kCapacity] = {};
    alignas(64) uint32_t colour[kCapacity][4] = {};
    SpanCircle* circle[kCapacity] = {};
};

// AddSpanPairs for direct circles (radius <= kDirectRadiusLimit, and reaching the image): each one's
// span in rows firstRow and firstRow + 1 comes from its centre and radius; a row where |dy| >= radius, or
// the second row when secondRow is false, gets none.
using AddDirectPairsFunction = void (*)(const DirectCircles& circles, int count, int32_t firstRow, bool secondRow,
                                        int32_t width, uint32_t* differences);

// The rows are finished in pairs. A pair's differences hold eight words per column, (red, green, blue, 0)
// for the first row and then for the second, for columns 0 .. width, then kSpareColumns spare columns
// whose content is never read: circle i of a pass uses spare i mod kSpareColumns, so that the stores of
// one circle seldom wait for those of the circle just before.
constexpr size_t kPairColumnWords = 8;
// Then as many columns where AddDirectPairs gathers the spans that start at column 0 (circle i in
// column i mod kSpareColumns), adds them to column 0 and clears them again before it returns.
constexpr int32_t kSpareColumns = 16;

inline size_t PairDifferenceWords(int32_t width)
{
    return kPairColumnWords * (static_cast<size_t>(width) + 1 + 2 * kSpareColumns);
}

// Adds each active circle's colour, in both rows firstRow and firstRow + 1, at the column where its span
// starts and takes it off at the column after the span, so that the sum of a row's differences up to a
// column is that column's colour sum.
void AddSpanPairsPortable(SpanCircle* const* active, int count, int32_t firstRow, int32_t width, uint32_t* differences);
using AddSpanPairsFunction = decltype(&AddSpanPairsPortable);

// The two rows of a pair: each row's target and rendering, and how far both buffers extend from the row's
// start (at least 3 x width).
struct RowPair {
    const uint8_t* target[2];
    uint8_t* rendering[2];
    size_t bufferBytes[2];
};

// Both rows of the rendering from a pair of difference rows: the sums are the running sums of the
// differences along each row, in 32-bit two's complement. Each sum is shifted right by 8 bits (floor
// division), clamped to [0, 255] and written to the row's interleaved R, G, B bytes; the result is the sum
// of squared pixel errors against the targets. The differences of columns 0 .. width are left at zero.
// Vector steps may write a few bytes past a row where its buffer goes on; a later row rewrites them.
uint64_t FinishRowPairPortable(uint32_t* differences, const RowPair& pair, int32_t width);
using FinishRowPairFunction = decltype(&FinishRowPairPortable);

// The dispatched forms of the kernels, looked up once per evaluation by its calling thread and handed to
// the threads that share it.
struct DispatchedSpanKernels {
    ComputeSpansFunction computeSpans;
    AddSpanPairsFunction addSpans;
    AddDirectPairsFunction addDirect;
};
DispatchedSpanKernels ChooseDispatchedSpanKernels();
FinishRowPairFunction ChooseDispatchedFinishRowPair();

// floor(sqrt(value)), exact for every value below 2^62.
uint64_t IntegerSquareRoot(uint64_t value);
