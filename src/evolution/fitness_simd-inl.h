// Helpers of the passes that write pixels of interleaved R, G, B bytes and measure their squared error: the
// evaluation's row pass and the benchmarks' copy passes. The first part is plain C++; the second, in
// FitnessSimd::HWY_NAMESPACE, is compiled once per SIMD instruction set: include this header after
// "hwy/foreach_target.h" and "hwy/highway.h", outside any namespace.

#ifndef VELQUIN_EVOLUTION_FITNESS_SIMD_INL_H
#define VELQUIN_EVOLUTION_FITNESS_SIMD_INL_H

#include <cstddef>
#include <cstdint>

// On x86 targets from AVX2 on, two byte narrowings and the byte-pair sums of the errors use instructions
// that this Highway version does not offer in the form needed (per 128-bit block); 0 builds the Highway
// forms instead, for comparison.
#ifndef VELQUIN_X86_INTRINSICS
#define VELQUIN_X86_INTRINSICS 1
#endif

namespace FitnessSimd {

// A 32-bit lane gains at most 765^2 per step of the error sums, so 1024 steps stay below 2^31.
constexpr size_t kStepsPerFlush = 1024;

// Per 128-bit block, four pixels' 12 bytes spread to (R, G, B, 0) per 32-bit lane, and back.
alignas(32) inline constexpr uint8_t kSpreadPixels[32] = {0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80,
                                                          0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80};
alignas(32) inline constexpr uint8_t kPackPixels[32] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80,
                                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};

inline uint32_t Distance(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

// The squared error of one rendered pixel against its target's three bytes.
inline uint64_t SquaredPixelError(uint32_t red, uint32_t green, uint32_t blue, const uint8_t* target)
{
    const uint64_t error = Distance(red, target[0]) + Distance(green, target[1]) + Distance(blue, target[2]);
    return error * error;
}

}  // namespace FitnessSimd

#endif  // VELQUIN_EVOLUTION_FITNESS_SIMD_INL_H

// The per-target part, once per instruction set.
#if defined(VELQUIN_EVOLUTION_FITNESS_SIMD_INL_TARGET) == defined(HWY_TARGET_TOGGLE)
#ifdef VELQUIN_EVOLUTION_FITNESS_SIMD_INL_TARGET
#undef VELQUIN_EVOLUTION_FITNESS_SIMD_INL_TARGET
#else
#define VELQUIN_EVOLUTION_FITNESS_SIMD_INL_TARGET
#endif

HWY_BEFORE_NAMESPACE();
namespace FitnessSimd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// The sum of a vector's 32-bit lanes, each taken as unsigned.
template <class D32>
HWY_INLINE uint64_t LaneTotal(D32 d32, hn::Vec<D32> sums)
{
    HWY_ALIGN int32_t lanes[hn::MaxLanes(D32())];
    hn::Store(sums, d32, lanes);
    uint64_t total = 0;
    for (size_t i = 0; i < hn::Lanes(d32); ++i)
        total += static_cast<uint32_t>(lanes[i]);
    return total;
}

// Squared errors of pixels held as (R, G, B, 0) bytes per 32-bit lane, in any number of 128-bit blocks,
// added to sum. The second sum of the widening multiply takes the lanes that a target may set apart; it
// belongs to the total as well.
template <class D8>
HWY_INLINE void AccumulateSquaredErrors(D8 d8, hn::Vec<D8> rendered, hn::Vec<D8> wanted,
                                        hn::Vec<hn::Repartition<int32_t, D8>>& sum,
                                        hn::Vec<hn::Repartition<int32_t, D8>>& spare)
{
    const hn::Repartition<int32_t, D8> d32;
    const hn::Repartition<int16_t, D8> d16;
    const hn::Repartition<uint16_t, D8> du16;
    const auto distance = hn::Or(hn::SaturatedSub(rendered, wanted), hn::SaturatedSub(wanted, rendered));
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2 && VELQUIN_X86_INTRINSICS
    // One multiply-add of byte pairs gives the same two sums per pixel in one instruction, where the
    // portable form takes three.
    (void)du16;
    hn::Vec<decltype(d16)> pairSums;
    if constexpr (hn::MaxLanes(D8()) == 32)
        pairSums.raw = _mm256_maddubs_epi16(distance.raw, hn::Set(d8, 1).raw);
    else
        pairSums.raw = _mm_maddubs_epi16(distance.raw, hn::Set(d8, 1).raw);
#else
    const auto pairs = hn::BitCast(du16, distance);
    const auto pairSums = hn::Add(hn::And(pairs, hn::Set(du16, 0x00FF)), hn::ShiftRight<8>(pairs));
#endif
    auto unused = hn::Zero(d32);
    // Each 32-bit lane now holds its pixel's error e < 2^10 in its low half and 0 in its high half, so the
    // pairwise product of the lane with itself is e^2.
    const auto errors = hn::BitCast(
        d16, hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, pairSums), hn::Set(d16, 1), hn::Zero(d32), unused));
    sum = hn::ReorderWidenMulAccumulate(d32, errors, errors, sum, spare);
}

// Runs step(sum, spare) while more() holds, each step adding squared errors to the two sums (see
// AccumulateSquaredErrors), and returns the errors: the lane sums are flushed into the 64-bit total every
// kStepsPerFlush steps, before any lane can overflow.
template <class D32, class More, class Step>
HWY_INLINE uint64_t FlushedSteps(D32 d32, const More& more, const Step& step)
{
    uint64_t total = 0;
    while (more()) {
        auto sum = hn::Zero(d32);
        auto spare = hn::Zero(d32);
        for (size_t steps = 0; steps < kStepsPerFlush && more(); ++steps)
            step(sum, spare);
        total += LaneTotal(d32, sum) + LaneTotal(d32, spare);
    }
    return total;
}

#endif  // HWY_TARGET != HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace FitnessSimd
HWY_AFTER_NAMESPACE();

#endif  // per-target part
