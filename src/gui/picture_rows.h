#pragma once

#include <cstddef>
#include <cstdint>

// Row conversions into the screen layout, compiled for every SIMD instruction set and chosen at run time.

// Three interleaved bytes s0, s1, s2 per pixel become s2, s1, s0. Writes 3 x width bytes.
void SwapPictureRow(const uint8_t* source, uint8_t* target, size_t width);

// One sample v per pixel becomes v, v, v. Writes 3 x width bytes.
void SpreadPictureRow(const uint8_t* source, uint8_t* target, size_t width);

// Blue, green, red bytes per pixel become blue, green, red, 0: the 32-bit pixels of a little-endian
// 24-bit true-colour screen. Writes 4 x width bytes.
void ExpandPictureRow(const uint8_t* source, uint8_t* target, size_t width);

// Copies `count` bytes with vector loads and stores. The C library's memcpy switches to non-temporal
// stores for blocks of this size on machines that report a small cache, which makes the copy several
// times slower and leaves the bytes out of the cache the conversion reads them from.
void CopyPictureBytes(const uint8_t* source, uint8_t* target, size_t count);
