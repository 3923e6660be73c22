#pragma once

#include <cstdint>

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

// One row of the rendering from per-column differences of the channel sums: the sum at column px is the
// sum of red[0 .. px] (likewise green and blue), in 32-bit two's complement. Each sum is shifted right
// by 8 bits (floor division), clamped to [0, 255] and written to the row's interleaved R, G, B bytes; the
// result is the row's sum of squared pixel errors against target. The differences are read from entries
// 0 .. width and left at zero for the next row.
uint64_t FinishRowPortable(uint32_t* red, uint32_t* green, uint32_t* blue, const uint8_t* target,
                           uint8_t* rendering, int32_t width);
uint64_t FinishRowDispatched(uint32_t* red, uint32_t* green, uint32_t* blue, const uint8_t* target,
                             uint8_t* rendering, int32_t width);

// Copies one row of interleaved R, G, B bytes from source to rendering and returns its squared error
// against target.
uint64_t CopyRowPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width);
uint64_t CopyRowDispatched(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width);

// Name of the instruction set that the dispatched forms use on this machine.
const char* KernelTargetName();
