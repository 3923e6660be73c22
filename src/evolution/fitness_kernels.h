#pragma once

#include <cstddef>
#include <cstdint>

#include "evolution/genome.h"

// The inner loops of the fast evaluation, each in a portable form and in a form compiled for every SIMD
// instruction set and chosen at run time.

// Largest radius and centre offset for which ComputeSpansDispatched is exact: radius^2 and x +- radius
// then stay within 32-bit lanes and a single-precision root is off by at most one.
constexpr int32_t kSimdSpanRadiusLimit = 1 << 15;
constexpr int32_t kSimdSpanCentreLimit = 1 << 30;

// Covered columns of one circle in count consecutive rows, the first at vertical offset firstDy from the
// centre (|dy| < radius in every row): the columns starts[i] <= px < stops[i], clipped to the image, so
// both lie in [0, width] and a row that covers no column of the image has starts[i] == stops[i]. The
// dispatched form needs radius <= kSimdSpanRadiusLimit and |x| <= kSimdSpanCentreLimit.
void ComputeSpansPortable(int32_t x, int32_t radius, int64_t firstDy, int32_t count, int32_t width,
                          int32_t* starts, int32_t* stops);
void ComputeSpansDispatched(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width,
                            int32_t* starts, int32_t* stops);

// A circle that colours part of the image, with its span in each row it reaches.
struct SpanCircle {
    uint32_t colour[4];  // red, green, blue as two's-complement words, so that sums wrap; then 0
    int32_t firstRow;
    int32_t lastRow;
    const int32_t* starts;  // spans per row from firstRow, as ComputeSpans gives them
    const int32_t* stops;
    int32_t activeSlot;    // place in the list of active circles while it is there
    int32_t nextEnding;    // next circle with the same last row, or -1
};

// A row of differences holds four words per column (red, green, blue, 0) for columns 0 .. width, then
// kCircleCount spare columns whose content is never read.
constexpr int32_t kSpareColumns = kCircleCount;

inline size_t DifferenceWords(int32_t width)
{
    return 4 * (static_cast<size_t>(width) + 1 + kSpareColumns);
}

// Adds each active circle's colour at the column where its span starts in row py and takes it off at the
// column after the span, so that the sum of the differences up to a column is that column's colour sum.
void AddSpansPortable(SpanCircle* const* active, int count, int32_t py, int32_t width, uint32_t* differences);
void AddSpansDispatched(SpanCircle* const* active, int count, int32_t py, int32_t width, uint32_t* differences);

// One row of the rendering from a row of differences: the sums are the running sums of the differences
// along the row, in 32-bit two's complement. Each sum is shifted right by 8 bits (floor division), clamped
// to [0, 255] and written to the row's interleaved R, G, B bytes; the result is the row's sum of squared
// pixel errors against target. The differences of columns 0 .. width are left at zero for the next row.
// Both buffers extend bufferBytes from the row's start (at least 3 x width): vector steps read and write a
// few bytes past a row only when the buffers go on there, and a later row rewrites what they wrote.
uint64_t FinishRowPortable(uint32_t* differences, const uint8_t* target, uint8_t* rendering, int32_t width,
                           size_t bufferBytes);
uint64_t FinishRowDispatched(uint32_t* differences, const uint8_t* target, uint8_t* rendering, int32_t width,
                             size_t bufferBytes);

// Copies one row of interleaved R, G, B bytes from source to rendering and returns its squared error
// against target; the three buffers extend bufferBytes from the row's start, as for FinishRow.
uint64_t CopyRowPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width,
                         size_t bufferBytes);
uint64_t CopyRowDispatched(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width,
                           size_t bufferBytes);

// Copies a run of pixels of interleaved R, G, B bytes from source to rendering and returns their sum of
// squared errors against target. The buffers must not overlap.
uint64_t CopyPixelsPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels);
uint64_t CopyPixelsDispatched(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels);

// Name of the instruction set that the dispatched forms use on this machine.
const char* KernelTargetName();
