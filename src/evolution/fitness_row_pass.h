#pragma once

#include <cstdint>

// The per-row pass of the fast evaluation: channel sums in, rendering bytes and squared errors out.
//
// red, green and blue hold one 32-bit two's-complement sum per column. Each sum is shifted right by
// 8 bits (floor division), clamped to [0, 255] and written to the row's interleaved R, G, B bytes in
// rendering; the result is the sum over the row of the squared sum of the three channel differences
// against target.

uint64_t FinishRowPortable(const int32_t* red, const int32_t* green, const int32_t* blue,
                           const uint8_t* target, uint8_t* rendering, int32_t width);
uint64_t FinishRowDispatched(const int32_t* red, const int32_t* green, const int32_t* blue,
                             const uint8_t* target, uint8_t* rendering, int32_t width);

// Copies one row of interleaved R, G, B bytes from source to rendering and returns its squared error
// against target.
uint64_t CopyRowPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width);
uint64_t CopyRowDispatched(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width);

const char* RowPassTargetName();
