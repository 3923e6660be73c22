#pragma once

#include <cstdint>

// The one random source of the evolution: an additive lagged Fibonacci generator, x[n] = x[n-31] + x[n-3]
// mod 2^32, with process-wide state. Every draw advances it by exactly one step.

void SeedRandom(uint32_t seed);

// 0 .. 2,147,483,647: the step's value shifted right by one bit.
int32_t DrawRandom();

// The next count draws of DrawRandom, in order, into values: the same steps at a fraction of the cost of
// a call for each.
void DrawRandoms(int32_t* values, int count);

// An even number in [-2,147,483,648, 2,147,483,646]: the step's value with its lowest bit cleared, read as
// two's complement.
int32_t DrawSignedRandom();

constexpr int kRandomWordCount = 31;

// The generator's whole state: its word table and the two indices. After seeding the front index is
// always 3 ahead of the rear index, modulo 31.
struct RandomSourceState {
    uint32_t words[kRandomWordCount];
    int32_t frontIndex;
    int32_t rearIndex;
};

// A copy of the current state; reading it makes no draw.
RandomSourceState ReadRandomSource();

// True when state could have been reached by seeding and drawing: both indices in 0 .. 30, the front
// 3 ahead of the rear.
bool IsValidRandomSourceState(const RandomSourceState& state);

// Puts the generator in state, so that the next draws continue the sequence it was read from. Returns
// false and changes nothing when the state is not valid.
bool RestoreRandomSource(const RandomSourceState& state);
