// The inner loops of the fast evaluation, compiled once per SIMD instruction set and chosen at run time.
#include "evolution/fitness_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "evolution/fitness_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/targets.h"

#ifndef VELQUIN_FITNESS_KERNELS_ONCE
#define VELQUIN_FITNESS_KERNELS_ONCE

namespace {

uint8_t ChannelByte(int32_t sum)
{
    const int32_t shifted = sum >> 8;
    return static_cast<uint8_t>(shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted));
}

int32_t Distance(uint8_t a, uint8_t b)
{
    return a > b ? a - b : b - a;
}

uint64_t SquaredPixelError(const uint8_t* rendered, const uint8_t* target)
{
    const uint64_t error = static_cast<uint64_t>(
        Distance(rendered[0], target[0]) + Distance(rendered[1], target[1]) + Distance(rendered[2], target[2]));
    return error * error;
}

// The portable row pass, also used for the columns left over after the last full vector: sums run on
// from the given values.
uint64_t FinishColumns(uint32_t* red, uint32_t* green, uint32_t* blue, const uint8_t* target, uint8_t* rendering,
                       int32_t begin, int32_t width, uint32_t sumRed, uint32_t sumGreen, uint32_t sumBlue)
{
    uint64_t total = 0;
    for (int32_t x = begin; x < width; ++x) {
        sumRed += red[x];
        sumGreen += green[x];
        sumBlue += blue[x];
        red[x] = 0;
        green[x] = 0;
        blue[x] = 0;
        uint8_t* out = rendering + static_cast<size_t>(x) * 3;
        out[0] = ChannelByte(static_cast<int32_t>(sumRed));
        out[1] = ChannelByte(static_cast<int32_t>(sumGreen));
        out[2] = ChannelByte(static_cast<int32_t>(sumBlue));
        total += SquaredPixelError(out, target + static_cast<size_t>(x) * 3);
    }
    // Spans that end at the last column leave their removal here.
    red[width] = 0;
    green[width] = 0;
    blue[width] = 0;
    return total;
}

uint64_t CopyColumns(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t begin, int32_t end)
{
    uint64_t total = 0;
    for (int32_t x = begin; x < end; ++x) {
        const size_t offset = static_cast<size_t>(x) * 3;
        rendering[offset] = source[offset];
        rendering[offset + 1] = source[offset + 1];
        rendering[offset + 2] = source[offset + 2];
        total += SquaredPixelError(rendering + offset, target + offset);
    }
    return total;
}

// floor(sqrt(value)) for any value below 2^62. The double estimate is exact below 2^52 and within one
// step above; the corrections make it exact everywhere (the squares stay below 2^63).
uint64_t IntegerSquareRoot(uint64_t value)
{
    uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(value)));
    while (root * root > value)
        --root;
    while ((root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

int64_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Span of a circle in rows with |dy| < radius: the largest h with h^2 + dy^2 < radius^2, around x.
void ExactSpans(int32_t x, int32_t radius, int64_t firstDy, int32_t begin, int32_t count, int32_t width,
                int32_t* starts, int32_t* stops)
{
    const uint64_t radiusSquared = static_cast<uint64_t>(radius) * static_cast<uint64_t>(radius);
    for (int32_t i = begin; i < count; ++i) {
        const int64_t dy = firstDy + i;
        const uint64_t absDy = static_cast<uint64_t>(dy < 0 ? -dy : dy);
        const int64_t h = static_cast<int64_t>(IntegerSquareRoot(radiusSquared - absDy * absDy - 1));
        starts[i] = static_cast<int32_t>(Clamp(x - h, 0, width));
        stops[i] = static_cast<int32_t>(Clamp(x + h + 1, 0, width));
    }
}

}  // namespace

#endif  // VELQUIN_FITNESS_KERNELS_ONCE

HWY_BEFORE_NAMESPACE();
namespace velquin_fitness {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

// Single-lane vectors gain nothing; the portable code does the work.
uint64_t FinishRow(uint32_t* red, uint32_t* green, uint32_t* blue, const uint8_t* target, uint8_t* rendering,
                   int32_t width)
{
    return FinishColumns(red, green, blue, target, rendering, 0, width, 0, 0, 0);
}

uint64_t CopyRow(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width)
{
    return CopyColumns(source, target, rendering, 0, width);
}

void ComputeSpans(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width, int32_t* starts,
                  int32_t* stops)
{
    ExactSpans(x, radius, firstDy, 0, count, width, starts, stops);
}

#else

// Single-precision roots of values below 2^30 are within one of the truth; one correction each way makes
// them exact, and every product stays within 32 bits.
void ComputeSpans(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width, int32_t* starts,
                  int32_t* stops)
{
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<float, decltype(d)> df;
    const size_t lanes = hn::Lanes(d);
    const auto one = hn::Set(d, 1);
    const auto limit = hn::Set(d, radius * radius - 1);
    const auto centre = hn::Set(d, x);
    const auto zero = hn::Zero(d);
    const auto columns = hn::Set(d, width);
    auto dy = hn::Iota(d, firstDy);
    const auto step = hn::Set(d, static_cast<int32_t>(lanes));
    int32_t i = 0;
    for (; static_cast<size_t>(i) + lanes <= static_cast<size_t>(count); i += static_cast<int32_t>(lanes)) {
        const auto value = hn::Sub(limit, hn::Mul(dy, dy));
        auto h = hn::ConvertTo(d, hn::Sqrt(hn::ConvertTo(df, value)));
        h = hn::IfThenElse(hn::Gt(hn::Mul(h, h), value), hn::Sub(h, one), h);
        const auto next = hn::Add(h, one);
        h = hn::IfThenElse(hn::Gt(hn::Mul(next, next), value), h, next);
        hn::StoreU(hn::Min(hn::Max(hn::Sub(centre, h), zero), columns), d, starts + i);
        hn::StoreU(hn::Min(hn::Max(hn::Add(hn::Add(centre, h), one), zero), columns), d, stops + i);
        dy = hn::Add(dy, step);
    }
    ExactSpans(x, radius, firstDy, i, count, width, starts, stops);
}

// Pixels are handled Lanes(Int16) at a time: the differences of each channel are summed along the row
// in two vectors of 32-bit lanes, which narrow to one vector of 16-bit values; the bytes go out through an
// interleaving store, and each squared pixel error is formed by a 16-bit multiply-add into 32-bit lanes.
// Vectors are capped at two 128-bit blocks, which the prefix sum below is written for.
using Int32 = hn::CappedTag<int32_t, 8>;
using Int16Half = hn::Rebind<int16_t, Int32>;
using Int16 = hn::Twice<Int16Half>;
using Bytes = hn::Rebind<uint8_t, Int16>;
using Wide32 = hn::Repartition<int32_t, Int16>;

// A lane gains at most 2 x 765^2 per step, so 1024 steps stay far below 2^31.
constexpr size_t kStepsPerFlush = 1024;

uint64_t FlushLanes(hn::Vec<Wide32> sums)
{
    const Wide32 d;
    HWY_ALIGN int32_t lanes[hn::MaxLanes(d)];
    hn::Store(sums, d, lanes);
    uint64_t total = 0;
    for (size_t i = 0; i < hn::Lanes(d); ++i)
        total += static_cast<uint32_t>(lanes[i]);
    return total;
}

// Inclusive prefix sum of the lanes plus carry; carry becomes the last lane in every lane.
HWY_INLINE hn::Vec<Int32> PrefixSum(hn::Vec<Int32> v, hn::Vec<Int32>& carry)
{
    const Int32 d;
    v = hn::Add(v, hn::ShiftLeftLanes<1>(d, v));
    v = hn::Add(v, hn::ShiftLeftLanes<2>(d, v));
    if constexpr (hn::MaxLanes(d) == 8) {
        // The lower block's total carries into the upper block; each lookup is one lane permutation.
        alignas(32) static constexpr int32_t kLane3[8] = {3, 3, 3, 3, 3, 3, 3, 3};
        alignas(32) static constexpr int32_t kLane7[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        const auto lowerTotal = hn::TableLookupLanes(v, hn::SetTableIndices(d, kLane3));
        v = hn::Add(v, hn::IfThenZeroElse(hn::FirstN(d, 4), lowerTotal));
        v = hn::Add(v, carry);
        carry = hn::TableLookupLanes(v, hn::SetTableIndices(d, kLane7));
    } else {
        // One block of four lanes.
        v = hn::Add(v, carry);
        carry = hn::Broadcast<3>(v);
    }
    return v;
}

HWY_INLINE hn::Vec<Int16> ChannelValues(uint32_t* differences, hn::Vec<Int32>& carry)
{
    const Int32 d32;
    const Int16 d16;
    const size_t n32 = hn::Lanes(d32);
    int32_t* lanes = reinterpret_cast<int32_t*>(differences);
    const auto lowDifferences = hn::LoadU(d32, lanes);
    const auto highDifferences = hn::LoadU(d32, lanes + n32);
    hn::StoreU(hn::Zero(d32), d32, lanes);
    hn::StoreU(hn::Zero(d32), d32, lanes + n32);
    const auto lowSums = PrefixSum(lowDifferences, carry);
    const auto highSums = PrefixSum(highDifferences, carry);
    // The saturating narrowing interleaves the two inputs per block; with two blocks one permutation of
    // 64-bit quarters restores column order. The clamp of the saturated values is exact.
    auto values = hn::ReorderDemote2To(d16, hn::ShiftRight<8>(lowSums), hn::ShiftRight<8>(highSums));
    if constexpr (hn::MaxLanes(d32) == 8) {
        const hn::Repartition<int64_t, Int16> d64;
        alignas(32) static constexpr int64_t kColumnOrder[4] = {0, 2, 1, 3};
        values = hn::BitCast(d16, hn::TableLookupLanes(hn::BitCast(d64, values), hn::SetTableIndices(d64, kColumnOrder)));
    }
    return hn::Min(hn::Max(values, hn::Zero(d16)), hn::Set(d16, 255));
}

HWY_INLINE hn::Vec<Int16> PixelErrors(hn::Vec<Int16> r, hn::Vec<Int16> g, hn::Vec<Int16> b,
                                      const uint8_t* target)
{
    const Int16 d16;
    const Bytes d8;
    hn::Vec<Bytes> t0, t1, t2;
    hn::LoadInterleaved3(d8, target, t0, t1, t2);
    const auto e0 = hn::Abs(hn::Sub(r, hn::PromoteTo(d16, t0)));
    const auto e1 = hn::Abs(hn::Sub(g, hn::PromoteTo(d16, t1)));
    const auto e2 = hn::Abs(hn::Sub(b, hn::PromoteTo(d16, t2)));
    return hn::Add(hn::Add(e0, e1), e2);
}

uint64_t FinishRow(uint32_t* red, uint32_t* green, uint32_t* blue, const uint8_t* target, uint8_t* rendering,
                   int32_t width)
{
    const Int32 dc;
    const Int16 d16;
    const Bytes d8;
    const Wide32 d32;
    const size_t step = hn::Lanes(d16);
    const size_t columns = static_cast<size_t>(width);
    uint64_t total = 0;
    auto sums = hn::Zero(d32);
    auto unused = hn::Zero(d32);
    auto carryRed = hn::Zero(dc);
    auto carryGreen = hn::Zero(dc);
    auto carryBlue = hn::Zero(dc);
    size_t steps = 0;
    size_t x = 0;
    for (; x + step <= columns; x += step) {
        const auto r = ChannelValues(red + x, carryRed);
        const auto g = ChannelValues(green + x, carryGreen);
        const auto b = ChannelValues(blue + x, carryBlue);
        hn::StoreInterleaved3(hn::DemoteTo(d8, r), hn::DemoteTo(d8, g), hn::DemoteTo(d8, b), d8,
                              rendering + 3 * x);
        const auto errors = PixelErrors(r, g, b, target + 3 * x);
        sums = hn::ReorderWidenMulAccumulate(d32, errors, errors, sums, unused);
        if (++steps == kStepsPerFlush) {
            total += FlushLanes(hn::Add(sums, unused));
            sums = hn::Zero(d32);
            unused = hn::Zero(d32);
            steps = 0;
        }
    }
    total += FlushLanes(hn::Add(sums, unused));
    return total + FinishColumns(red, green, blue, target, rendering, static_cast<int32_t>(x), width,
                                 static_cast<uint32_t>(hn::GetLane(carryRed)),
                                 static_cast<uint32_t>(hn::GetLane(carryGreen)),
                                 static_cast<uint32_t>(hn::GetLane(carryBlue)));
}

uint64_t CopyRow(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width)
{
    const Int16 d16;
    const Bytes d8;
    const Wide32 d32;
    const size_t step = hn::Lanes(d16);
    const size_t columns = static_cast<size_t>(width);
    uint64_t total = 0;
    auto sums = hn::Zero(d32);
    auto unused = hn::Zero(d32);
    size_t steps = 0;
    size_t x = 0;
    for (; x + step <= columns; x += step) {
        hn::Vec<Bytes> s0, s1, s2;
        hn::LoadInterleaved3(d8, source + 3 * x, s0, s1, s2);
        hn::StoreInterleaved3(s0, s1, s2, d8, rendering + 3 * x);
        const auto errors =
            PixelErrors(hn::PromoteTo(d16, s0), hn::PromoteTo(d16, s1), hn::PromoteTo(d16, s2), target + 3 * x);
        sums = hn::ReorderWidenMulAccumulate(d32, errors, errors, sums, unused);
        if (++steps == kStepsPerFlush) {
            total += FlushLanes(hn::Add(sums, unused));
            sums = hn::Zero(d32);
            unused = hn::Zero(d32);
            steps = 0;
        }
    }
    total += FlushLanes(hn::Add(sums, unused));
    return total + CopyColumns(source, target, rendering, static_cast<int32_t>(x), width);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace velquin_fitness
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace velquin_fitness {
HWY_EXPORT(FinishRow);
HWY_EXPORT(CopyRow);
HWY_EXPORT(ComputeSpans);
}  // namespace velquin_fitness

void ComputeSpansPortable(int32_t x, int32_t radius, int64_t firstDy, int32_t count, int32_t width,
                          int32_t* starts, int32_t* stops)
{
    ExactSpans(x, radius, firstDy, 0, count, width, starts, stops);
}

void ComputeSpansDispatched(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width,
                            int32_t* starts, int32_t* stops)
{
    HWY_DYNAMIC_DISPATCH(velquin_fitness::ComputeSpans)(x, radius, firstDy, count, width, starts, stops);
}

uint64_t FinishRowPortable(uint32_t* red, uint32_t* green, uint32_t* blue, const uint8_t* target,
                           uint8_t* rendering, int32_t width)
{
    return FinishColumns(red, green, blue, target, rendering, 0, width, 0, 0, 0);
}

uint64_t FinishRowDispatched(uint32_t* red, uint32_t* green, uint32_t* blue, const uint8_t* target,
                             uint8_t* rendering, int32_t width)
{
    return HWY_DYNAMIC_DISPATCH(velquin_fitness::FinishRow)(red, green, blue, target, rendering, width);
}

uint64_t CopyRowPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width)
{
    return CopyColumns(source, target, rendering, 0, width);
}

uint64_t CopyRowDispatched(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width)
{
    return HWY_DYNAMIC_DISPATCH(velquin_fitness::CopyRow)(source, target, rendering, width);
}

const char* KernelTargetName()
{
    // Lower bits stand for better targets; the best one compiled in and supported here is dispatched to.
    const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
    return hwy::TargetName(usable & -usable);
}

#endif  // HWY_ONCE
