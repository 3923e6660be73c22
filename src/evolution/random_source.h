#pragma once

#include <cstdint>

// The one random source of the evolution: an additive lagged Fibonacci generator, x[n] = x[n-31] + x[n-3]
// mod 2^32, with process-wide state. Every draw advances it by exactly one step.

void SeedRandom(uint32_t seed);

// 0 .. 2,147,483,647: the step's value shifted right by one bit.
int32_t DrawRandom();

// An even number in [-2,147,483,648, 2,147,483,646]: the step's value with its lowest bit cleared, read as
// two's complement.
int32_t DrawSignedRandom();
