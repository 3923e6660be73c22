// The per-row pass of the fast evaluation, compiled once per SIMD instruction set and chosen at run time.
#include "evolution/fitness_row_pass.h"

#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further instruction set, so the
// name must stay this file's own path. What stands inside the ONCE guard below is defined a single
// time, while the code between the HWY namespace macros is built anew for each target.
#define HWY_TARGET_INCLUDE "evolution/fitness_row_pass.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/targets.h"

#ifndef VELQUIN_FITNESS_ROW_PASS_ONCE
#define VELQUIN_FITNESS_ROW_PASS_ONCE

namespace {

uint8_t ChannelByte(int32_t sum)
{
    // The shift rounds towards minus infinity, so a sum of -1 becomes -1 and is clamped to 0,
    // where a division by 256 would give 0 directly. A sum of 65535 gives 255, and 65536 gives
    // 256, which is clamped to 255.
    const int32_t shifted = sum >> 8;
    return static_cast<uint8_t>(shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted));
}

int32_t Distance(uint8_t a, uint8_t b)
{
    return a > b ? a - b : b - a;
}

uint64_t SquaredPixelError(const uint8_t* rendered, const uint8_t* target)
{
    // The three distances are added before squaring, so an error is at most 3 x 255 = 765 and its
    // square 585225.
    const uint64_t error = static_cast<uint64_t>(
        Distance(rendered[0], target[0]) + Distance(rendered[1], target[1]) + Distance(rendered[2], target[2]));
    return error * error;
}

// The portable row passes, also used for the columns left over after the last full vector.
uint64_t FinishColumns(const int32_t* red, const int32_t* green, const int32_t* blue, const uint8_t* target,
                       uint8_t* rendering, int32_t begin, int32_t end)
{
    // An empty range, begin equal to end, gives 0 and writes nothing, which is what a row of whole
    // vectors leaves for this loop.
    uint64_t total = 0;
    for (int32_t x = begin; x < end; ++x) {
        uint8_t* out = rendering + static_cast<size_t>(x) * 3;
        out[0] = ChannelByte(red[x]);
        out[1] = ChannelByte(green[x]);
        out[2] = ChannelByte(blue[x]);
        // The error is taken from the bytes just stored, so the score belongs to exactly the
        // picture that was written.
        total += SquaredPixelError(out, target + static_cast<size_t>(x) * 3);
    }
    return total;
}

// Takes finished pixel bytes instead of channel sums, so nothing is shifted or clamped; the score
// is formed as in FinishColumns.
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

}  // namespace

#endif  // VELQUIN_FITNESS_ROW_PASS_ONCE

// Functions that use vectors must stay between this macro and HWY_AFTER_NAMESPACE, which switch
// the target's instructions on and off; the inner HWY_NAMESPACE keeps the copies for different
// targets apart.
HWY_BEFORE_NAMESPACE();
namespace velquin_fitness {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

// Single-lane vectors gain nothing; the portable pass does the work.
uint64_t FinishRow(const int32_t* red, const int32_t* green, const int32_t* blue, const uint8_t* target,
                   uint8_t* rendering, int32_t width)
{
    return FinishColumns(red, green, blue, target, rendering, 0, width);
}

uint64_t CopyRow(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width)
{
    return CopyColumns(source, target, rendering, 0, width);
}

#else

// Pixels are handled Lanes(Int16) at a time: two vectors of 32-bit sums per channel narrow to one vector
// of 16-bit values, the bytes go out through an interleaving store, and each squared pixel error is
// formed by a 16-bit multiply-add into 32-bit lanes.
using Int32 = hn::ScalableTag<int32_t>;
using Int16Half = hn::Rebind<int16_t, Int32>;
using Int16 = hn::Twice<Int16Half>;
using Bytes = hn::Rebind<uint8_t, Int16>;
using Wide32 = hn::Repartition<int32_t, Int16>;

// A lane gains at most 2 x 765^2 per step, so 1024 steps stay far below 2^31.
constexpr size_t kStepsPerFlush = 1024;

// Adds the 32-bit lanes into a 64-bit total. MaxLanes is the compile-time bound that sizes the
// array, Lanes the count really in use, and Store needs the aligned array.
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

// Reads Lanes(Int16) sums from any alignment and returns them as values 0 .. 255 in column order,
// the first half in the lower lanes. Saturation matters for large sums: 2^24 shifts to 65536,
// which narrows to 32767 and then clamps to 255, while plain truncation would yield 0.
HWY_INLINE hn::Vec<Int16> ChannelValues(const int32_t* sums)
{
    const Int32 d32;
    const Int16Half d16h;
    const Int16 d16;
    const size_t n32 = hn::Lanes(d32);
    const auto low = hn::DemoteTo(d16h, hn::ShiftRight<8>(hn::LoadU(d32, sums)));
    const auto high = hn::DemoteTo(d16h, hn::ShiftRight<8>(hn::LoadU(d32, sums + n32)));
    // The narrowing saturates, so clamping the 16-bit values is exact.
    return hn::Min(hn::Max(hn::Combine(d16, high, low), hn::Zero(d16)), hn::Set(d16, 255));
}

// Returns the unsquared error of each pixel. The channels must already be 0 .. 255: then no
// difference exceeds 255 in magnitude and the sum of three, at most 765, fits a 16-bit lane.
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

uint64_t FinishRow(const int32_t* red, const int32_t* green, const int32_t* blue, const uint8_t* target,
                   uint8_t* rendering, int32_t width)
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
    // Only full vectors are taken, so no load or store passes the end of the row. With 8 lanes and
    // a width of 20, x stops at 16 and columns 16 .. 19 go to FinishColumns; a row narrower than
    // one vector goes there whole.
    for (; x + step <= columns; x += step) {
        const auto r = ChannelValues(red + x);
        const auto g = ChannelValues(green + x);
        const auto b = ChannelValues(blue + x);
        hn::StoreInterleaved3(hn::DemoteTo(d8, r), hn::DemoteTo(d8, g), hn::DemoteTo(d8, b), d8,
                              rendering + 3 * x);
        const auto errors = PixelErrors(r, g, b, target + 3 * x);
        // How the products are divided between sums and unused depends on the target. Despite its
        // name, unused can hold part of the result, so both are carried from step to step and only
        // their sum is meaningful.
        sums = hn::ReorderWidenMulAccumulate(d32, errors, errors, sums, unused);
        // At the limit a lane holds at most 1024 x 2 x 585225 = 1198540800, still below 2^31. Both
        // accumulators and the counter must restart together, or products would be counted twice
        // or the bound lost.
        if (++steps == kStepsPerFlush) {
            total += FlushLanes(hn::Add(sums, unused));
            sums = hn::Zero(d32);
            unused = hn::Zero(d32);
            steps = 0;
        }
    }
    total += FlushLanes(hn::Add(sums, unused));
    return total + FinishColumns(red, green, blue, target, rendering, static_cast<int32_t>(x), width);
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
        // Widened bytes are already within 0 .. 255, as PixelErrors requires, so the clamping of
        // ChannelValues is not needed here.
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
    // Collects the steps since the last flush, which is zero if there were none; the columns from
    // x on are then added by the portable loop.
    total += FlushLanes(hn::Add(sums, unused));
    return total + CopyColumns(source, target, rendering, static_cast<int32_t>(x), width);
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace velquin_fitness
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace velquin_fitness {
// Builds the table of per-target function pointers that HWY_DYNAMIC_DISPATCH looks up by this
// name. It stands under HWY_ONCE so that the table and the functions below are defined in one pass
// only.
HWY_EXPORT(FinishRow);
HWY_EXPORT(CopyRow);
}  // namespace velquin_fitness

uint64_t FinishRowPortable(const int32_t* red, const int32_t* green, const int32_t* blue,
                           const uint8_t* target, uint8_t* rendering, int32_t width)
{
    return FinishColumns(red, green, blue, target, rendering, 0, width);
}

uint64_t FinishRowDispatched(const int32_t* red, const int32_t* green, const int32_t* blue,
                             const uint8_t* target, uint8_t* rendering, int32_t width)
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

const char* RowPassTargetName()
{
    // Lower bits stand for better targets; the best one compiled in and supported here is dispatched to.
    const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
    // The AND with the negated value keeps the lowest set bit alone: 12 & -12 is 4, a single
    // target for TargetName.
    return hwy::TargetName(usable & -usable);
}

#endif  // HWY_ONCE
