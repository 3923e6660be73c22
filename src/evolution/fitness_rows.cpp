// The row pass of the fast evaluation: a pair of difference rows summed along each row into channel
// values, written to the rendering and measured against the target in the same pass. Compiled once per
// SIMD instruction set and chosen at run time.
#include "evolution/fitness_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "evolution/fitness_rows.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/targets.h"

#include "evolution/fitness.h"
#include "evolution/fitness_simd-inl.h"

#ifndef VELQUIN_FITNESS_ROWS_ONCE
#define VELQUIN_FITNESS_ROWS_ONCE

namespace {

// Floor division by 256, clamped to one byte.
int32_t ChannelValue(int32_t sum)
{
    const int32_t shifted = sum >> 8;
    return shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted);
}

// The portable row pass over one row of a pair (differences point at that row's half of column 0), also
// used for the columns left over after the last full vector step: sums run on from the given values.
uint64_t FinishColumns(uint32_t* HWY_RESTRICT differences, const uint8_t* HWY_RESTRICT target,
                       uint8_t* HWY_RESTRICT rendering, int32_t begin, int32_t width, uint32_t sumRed,
                       uint32_t sumGreen, uint32_t sumBlue)
{
    uint64_t total = 0;
    for (int32_t x = begin; x < width; ++x) {
        uint32_t* column = differences + kPairColumnWords * static_cast<size_t>(x);
        sumRed += column[0];
        sumGreen += column[1];
        sumBlue += column[2];
        // The fourth word is always zero, so the row's half of the column is cleared in one store.
        std::memset(column, 0, 4 * sizeof(uint32_t));
        const int32_t r = ChannelValue(static_cast<int32_t>(sumRed));
        const int32_t g = ChannelValue(static_cast<int32_t>(sumGreen));
        const int32_t b = ChannelValue(static_cast<int32_t>(sumBlue));
        const size_t offset = static_cast<size_t>(x) * 3;
        rendering[offset] = static_cast<uint8_t>(r);
        rendering[offset + 1] = static_cast<uint8_t>(g);
        rendering[offset + 2] = static_cast<uint8_t>(b);
        total += FitnessSimd::SquaredPixelError(static_cast<uint32_t>(r), static_cast<uint32_t>(g),
                                                static_cast<uint32_t>(b), target + offset);
    }
    // Empty spans at the right side start here.
    std::memset(differences + kPairColumnWords * static_cast<size_t>(width), 0, 4 * sizeof(uint32_t));
    return total;
}

uint64_t FinishPairColumns(uint32_t* differences, const RowPair& pair, int32_t width)
{
    return FinishColumns(differences, pair.target[0], pair.rendering[0], 0, width, 0, 0, 0) +
           FinishColumns(differences + 4, pair.target[1], pair.rendering[1], 0, width, 0, 0, 0);
}

}  // namespace

#endif  // VELQUIN_FITNESS_ROWS_ONCE

HWY_BEFORE_NAMESPACE();
namespace velquin_fitness_rows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

// Single-lane vectors gain nothing; the portable code does the work.
uint64_t FinishRowPair(uint32_t* differences, const RowPair& pair, int32_t width)
{
    return FinishPairColumns(differences, pair, width);
}

#else

using FitnessSimd::HWY_NAMESPACE::AccumulateSquaredErrors;
using FitnessSimd::HWY_NAMESPACE::FlushedSteps;
using FitnessSimd::HWY_NAMESPACE::LaneTotal;

// Four pixels per step, one 128-bit vector of (red, green, blue, 0) sums per column: the running sum
// needs one vector addition per column, and the sums narrow with saturation straight to four pixels of
// (R, G, B, 0) bytes. The target's 12 bytes are spread to the same layout, so a pixel's error is the sum of
// the four byte distances in its 32-bit lane.
using Words = hn::FixedTag<int32_t, 4>;
using Shorts = hn::FixedTag<int16_t, 8>;
using Bytes = hn::FixedTag<uint8_t, 16>;
using HalfBytes = hn::FixedTag<uint8_t, 8>;

// Carries the running channel sums over four columns of differences (kPairColumnWords apart), gives
// each column's sums and clears the columns that were read for the next row.
template <class D>
HWY_INLINE void SumFourColumns(D d, int32_t* column, hn::Vec<D>& running, hn::Vec<D>& s0, hn::Vec<D>& s1,
                               hn::Vec<D>& s2, hn::Vec<D>& s3)
{
    running = hn::Add(running, hn::LoadU(d, column));
    s0 = running;
    running = hn::Add(running, hn::LoadU(d, column + kPairColumnWords));
    s1 = running;
    running = hn::Add(running, hn::LoadU(d, column + 2 * kPairColumnWords));
    s2 = running;
    running = hn::Add(running, hn::LoadU(d, column + 3 * kPairColumnWords));
    s3 = running;
    hn::StoreU(hn::Zero(d), d, column);
    hn::StoreU(hn::Zero(d), d, column + kPairColumnWords);
    hn::StoreU(hn::Zero(d), d, column + 2 * kPairColumnWords);
    hn::StoreU(hn::Zero(d), d, column + 3 * kPairColumnWords);
}

// One row of a pair, four pixels per step.
uint64_t FinishOneRow(uint32_t* differences, const uint8_t* target, uint8_t* rendering, int32_t width,
                      size_t bufferBytes)
{
    const Words d32;
    const Shorts d16;
    const Bytes d8;
    const HalfBytes d8h;
    const auto spread = hn::Load(d8, FitnessSimd::kSpreadPixels);
    const auto pack = hn::Load(d8, FitnessSimd::kPackPixels);
    int32_t* words = reinterpret_cast<int32_t*>(differences);
    auto running = hn::Zero(d32);
    const size_t columns = static_cast<size_t>(width);
    size_t x = 0;
    // Each step reads and writes 16 bytes at 3 x.
    const auto more = [&] { return x + 4 <= columns && 3 * x + 16 <= bufferBytes; };
    const uint64_t total = FlushedSteps(d32, more, [&](hn::Vec<Words>& sum, hn::Vec<Words>& spare) {
        hn::Vec<Words> s0, s1, s2, s3;
        SumFourColumns(d32, words + kPairColumnWords * x, running, s0, s1, s2, s3);
        // In whole intensity steps (the arithmetic shift floors); both narrowings saturate, which is the
        // clamp to [0, 255].
        s0 = hn::ShiftRight<8>(s0);
        s1 = hn::ShiftRight<8>(s1);
        s2 = hn::ShiftRight<8>(s2);
        s3 = hn::ShiftRight<8>(s3);
        const auto bytes = hn::Combine(d8, hn::DemoteTo(d8h, hn::ReorderDemote2To(d16, s2, s3)),
                                       hn::DemoteTo(d8h, hn::ReorderDemote2To(d16, s0, s1)));
        AccumulateSquaredErrors(d8, bytes, hn::TableLookupBytesOr0(hn::LoadU(d8, target + 3 * x), spread), sum, spare);
        hn::StoreU(hn::TableLookupBytesOr0(bytes, pack), d8, rendering + 3 * x);
        x += 4;
    });
    HWY_ALIGN int32_t carry[4];
    hn::Store(running, d32, carry);
    return total + FinishColumns(differences, target, rendering, static_cast<int32_t>(x), width,
                                 static_cast<uint32_t>(carry[0]), static_cast<uint32_t>(carry[1]),
                                 static_cast<uint32_t>(carry[2]));
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2

HWY_INLINE void StoreTwelve(hn::Vec<hn::Full128<uint8_t>> bytes, uint8_t* to)
{
    HWY_ALIGN uint8_t lanes[16];
    hn::Store(bytes, hn::Full128<uint8_t>(), lanes);
    std::memcpy(to, lanes, 12);
}

HWY_INLINE hn::Vec<hn::Full128<uint8_t>> LoadTwelve(const uint8_t* from)
{
    HWY_ALIGN uint8_t lanes[16] = {};
    std::memcpy(lanes, from, 12);
    return hn::Load(hn::Full128<uint8_t>(), lanes);
}

using PairWords = hn::Full256<int32_t>;

// The row pointers held apart from the caller's RowPair, which the stores could otherwise alias.
struct PairRows {
    const uint8_t* target[2];
    uint8_t* rendering[2];
};
using PairBytes = hn::Full256<uint8_t>;

// One step of four columns of both rows; see FinishRowPair. Exact steps read and write 12 bytes per row.
template <bool kExact>
HWY_INLINE void PairStep(int32_t* column, const PairRows& pair, size_t x, hn::Vec<PairBytes> spread,
                         hn::Vec<PairBytes> pack, hn::Vec<PairWords>& running, hn::Vec<PairWords>& sum,
                         hn::Vec<PairWords>& spare)
{
    const PairWords d32;
    const hn::Full256<int16_t> d16;
    const PairBytes d8;
    const hn::Full128<uint8_t> d8h;
    const hn::Full128<uint64_t> d64h;
    hn::Vec<PairWords> s0, s1, s2, s3;
    SumFourColumns(d32, column, running, s0, s1, s2, s3);
#if VELQUIN_X86_INTRINSICS
    // The unsigned narrowing to 16 bits clamps each sum to [0, 65535], whose high byte is the channel
    // value: the sum floored to whole intensity steps and clamped to [0, 255]. Per block, each narrowing
    // gives columns x and x + 1 (or x + 2 and x + 3) of its row, so the last one orders the bytes as the
    // row's four columns.
    (void)d64h;
    (void)d16;
    const __m256i low = _mm256_srli_epi16(_mm256_packus_epi32(s0.raw, s1.raw), 8);
    const __m256i high = _mm256_srli_epi16(_mm256_packus_epi32(s2.raw, s3.raw), 8);
    const hn::Vec<PairBytes> bytes{_mm256_packus_epi16(low, high)};
#else
    // In whole intensity steps (the arithmetic shift floors); both narrowings saturate, which is the clamp
    // to [0, 255]. Per block, the first gives columns x and x + 1 (or x + 2 and x + 3) of its row; the
    // second orders them as those two columns of the first row, then of the second, so that 64-bit halves
    // regroup them by row.
    s0 = hn::ShiftRight<8>(s0);
    s1 = hn::ShiftRight<8>(s1);
    s2 = hn::ShiftRight<8>(s2);
    s3 = hn::ShiftRight<8>(s3);
    const auto low = hn::BitCast(d64h, hn::DemoteTo(d8h, hn::ReorderDemote2To(d16, s0, s1)));
    const auto high = hn::BitCast(d64h, hn::DemoteTo(d8h, hn::ReorderDemote2To(d16, s2, s3)));
    const auto bytes = hn::Combine(d8, hn::BitCast(d8h, hn::InterleaveUpper(d64h, low, high)),
                                   hn::BitCast(d8h, hn::InterleaveLower(low, high)));
#endif
    const uint8_t* target0 = pair.target[0] + 3 * x;
    const uint8_t* target1 = pair.target[1] + 3 * x;
    const auto wanted = kExact ? hn::Combine(d8, LoadTwelve(target1), LoadTwelve(target0))
                               : hn::Combine(d8, hn::LoadU(d8h, target1), hn::LoadU(d8h, target0));
    AccumulateSquaredErrors(d8, bytes, hn::TableLookupBytesOr0(wanted, spread), sum, spare);
    const auto packed = hn::TableLookupBytesOr0(bytes, pack);
    if (kExact) {
        StoreTwelve(hn::LowerHalf(d8h, packed), pair.rendering[0] + 3 * x);
        StoreTwelve(hn::UpperHalf(d8h, packed), pair.rendering[1] + 3 * x);
    } else {
        hn::StoreU(hn::LowerHalf(d8h, packed), d8h, pair.rendering[0] + 3 * x);
        hn::StoreU(hn::UpperHalf(d8h, packed), d8h, pair.rendering[1] + 3 * x);
    }
}

// Both rows of a pair at once, in 256-bit vectors whose lower 128-bit block holds a column of the first
// row and whose upper block the same column of the second: one addition carries both running sums, and
// each step of four columns renders and measures eight pixels. A step's stores end 4 bytes past its
// pixels; the next step or the last columns rewrite those bytes. The step that would pass the row's end
// (into the other row, whose first bytes are written already) puts those bytes back, or, where a buffer
// ends there, writes exactly 12 bytes per row.
uint64_t FinishRowPair(uint32_t* differences, const RowPair& pair, int32_t width)
{
    const PairWords d32;
    const PairBytes d8;
    const auto spread = hn::Load(d8, FitnessSimd::kSpreadPixels);
    const auto pack = hn::Load(d8, FitnessSimd::kPackPixels);
    int32_t* words = reinterpret_cast<int32_t*>(differences);
    const PairRows rows = {{pair.target[0], pair.target[1]}, {pair.rendering[0], pair.rendering[1]}};
    auto running = hn::Zero(d32);
    const size_t columns = static_cast<size_t>(width);
    size_t x = 0;
    // The steps whose 16-byte stores end within the row (3 x + 16 <= 3 width), counted beforehand so that
    // the loop carries one counter.
    const size_t plainSteps = columns >= 6 ? (columns - 6) / 4 + 1 : 0;
    size_t done = 0;
    uint64_t total = FlushedSteps(
        d32, [&] { return done < plainSteps; },
        [&](hn::Vec<PairWords>& sum, hn::Vec<PairWords>& spare) {
            PairStep<false>(words + kPairColumnWords * x, rows, x, spread, pack, running, sum, spare);
            ++done;
            x += 4;
        });
    if (x + 4 <= columns) {
        auto sum = hn::Zero(d32);
        auto spare = hn::Zero(d32);
        // The last step of a row: where both buffers go on past the rows, its 16-byte accesses are kept,
        // and the second row's first bytes, written by an earlier step and overwritten by the first row's
        // stores, are put back. Otherwise each row's access is cut to exactly 12 bytes.
        if (x > 0 && pair.bufferBytes[0] >= 3 * x + 16 && pair.bufferBytes[1] >= 3 * x + 16 &&
            rows.rendering[1] == rows.rendering[0] + 3 * columns) {
            uint8_t head[4];
            std::memcpy(head, rows.rendering[1], sizeof(head));
            PairStep<false>(words + kPairColumnWords * x, rows, x, spread, pack, running, sum, spare);
            std::memcpy(rows.rendering[1], head, sizeof(head));
        } else {
            PairStep<true>(words + kPairColumnWords * x, rows, x, spread, pack, running, sum, spare);
        }
        x += 4;
        total += LaneTotal(d32, sum) + LaneTotal(d32, spare);
    }
    if (x == columns) {
        // Empty spans at the right side start at column width.
        hn::StoreU(hn::Zero(d32), d32, words + kPairColumnWords * columns);
        return total;
    }
    HWY_ALIGN int32_t carry[8];
    hn::Store(running, d32, carry);
    const int32_t begin = static_cast<int32_t>(x);
    return total +
           FinishColumns(differences, rows.target[0], rows.rendering[0], begin, width, static_cast<uint32_t>(carry[0]),
                         static_cast<uint32_t>(carry[1]), static_cast<uint32_t>(carry[2])) +
           FinishColumns(differences + 4, rows.target[1], rows.rendering[1], begin, width,
                         static_cast<uint32_t>(carry[4]), static_cast<uint32_t>(carry[5]),
                         static_cast<uint32_t>(carry[6]));
}

#else

// One row after the other with 128-bit vectors.
uint64_t FinishRowPair(uint32_t* differences, const RowPair& pair, int32_t width)
{
    return FinishOneRow(differences, pair.target[0], pair.rendering[0], width, pair.bufferBytes[0]) +
           FinishOneRow(differences + 4, pair.target[1], pair.rendering[1], width, pair.bufferBytes[1]);
}

#endif

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace velquin_fitness_rows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace velquin_fitness_rows {
HWY_EXPORT(FinishRowPair);
}  // namespace velquin_fitness_rows

uint64_t FinishRowPairPortable(uint32_t* differences, const RowPair& pair, int32_t width)
{
    return FinishPairColumns(differences, pair, width);
}

FinishRowPairFunction ChooseDispatchedFinishRowPair()
{
    return &HWY_DYNAMIC_DISPATCH(velquin_fitness_rows::FinishRowPair);
}

const char* DispatchedTargetName()
{
    // Lower bits stand for better targets; the best one compiled in and supported here is dispatched to.
    const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
    return hwy::TargetName(usable & -usable);
}

#endif  // HWY_ONCE
