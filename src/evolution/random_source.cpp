#include "evolution/random_source.h"

namespace {

constexpr int kWordCount = kRandomWordCount;
constexpr int kLag = 3;

uint32_t words[kWordCount];
int frontIndex = kLag;
int rearIndex = 0;

// One step of x[n] = x[n-31] + x[n-3] mod 2^32, with the two indices given: a run of draws keeps them
// in registers instead of loading and storing them for each.
uint32_t Step(int& front, int& rear)
{
    words[front] += words[rear];
    const uint32_t value = words[front];
    ++front;
    ++rear;
    if (front == kWordCount)
        front = 0;
    else if (rear == kWordCount)
        rear = 0;
    return value;
}

uint32_t Step()
{
    return Step(frontIndex, rearIndex);
}

}  // namespace

void SeedRandom(uint32_t seed)
{
    words[0] = seed;
    for (int i = 1; i < kWordCount; ++i)
        words[i] = words[i - 1] * 1'103'515'245u + 12'345u;
    frontIndex = kLag;
    rearIndex = 0;
    for (int i = 0; i < 10 * kWordCount; ++i)
        Step();
}

int32_t DrawRandom()
{
    return static_cast<int32_t>(Step() >> 1);
}

void DrawRandoms(int32_t* values, int count)
{
    int front = frontIndex;
    int rear = rearIndex;
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<int32_t>(Step(front, rear) >> 1);
    frontIndex = front;
    rearIndex = rear;
}

int32_t DrawSignedRandom()
{
    // Converting the bit pattern is well defined since C++20; it never traps or saturates.
    return static_cast<int32_t>(Step() & ~1u);
}

RandomSourceState ReadRandomSource()
{
    RandomSourceState state;
    for (int i = 0; i < kWordCount; ++i)
        state.words[i] = words[i];
    state.frontIndex = frontIndex;
    state.rearIndex = rearIndex;
    return state;
}

bool IsValidRandomSourceState(const RandomSourceState& state)
{
    // Step() relies on both indices lying inside the table; the lag is what seeding sets up and every
    // step keeps.
    return state.frontIndex >= 0 && state.frontIndex < kWordCount && state.rearIndex >= 0 &&
           state.rearIndex < kWordCount && state.frontIndex == (state.rearIndex + kLag) % kWordCount;
}

bool RestoreRandomSource(const RandomSourceState& state)
{
    if (!IsValidRandomSourceState(state))
        return false;
    for (int i = 0; i < kWordCount; ++i)
        words[i] = state.words[i];
    frontIndex = state.frontIndex;
    rearIndex = state.rearIndex;
    return true;
}
