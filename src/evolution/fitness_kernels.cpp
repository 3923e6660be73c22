// The inner loops of the fast evaluation, compiled once per SIMD instruction set and chosen at run time.
#include "evolution/fitness_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "evolution/fitness_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/targets.h"

#ifndef VELQUIN_FITNESS_KERNELS_ONCE
#define VELQUIN_FITNESS_KERNELS_ONCE

// On x86 targets from AVX2 on, two byte narrowings and the byte-pair sums of the errors use instructions
// that this Highway version does not offer in the form needed (per 128-bit block); 0 builds the Highway
// forms instead, for comparison.
#ifndef VELQUIN_X86_INTRINSICS
#define VELQUIN_X86_INTRINSICS 1
#endif

namespace {

// Floor division by 256, clamped to one byte.
int32_t ChannelValue(int32_t sum)
{
    const int32_t shifted = sum >> 8;
    return shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted);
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
        const uint32_t error = static_cast<uint32_t>(std::abs(r - target[offset]) + std::abs(g - target[offset + 1]) +
                                                     std::abs(b - target[offset + 2]));
        total += error * error;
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

// Where a span end of one row of a pair goes: its column's half for that row, except that spans starting
// at column 0 are summed apart and added once, and removals past the last column, which no pixel reads, go
// to a spare column of the circle's own. Many circles are clipped at the image's sides, and
// read-modify-writes of one word would chain through memory.
struct SpanEnds {
    size_t start;
    size_t stop;
    bool atLeft;
};

HWY_INLINE SpanEnds EndsOf(int32_t start, int32_t stop, int32_t width, int i, int half)
{
    const size_t spare =
        kPairColumnWords * (static_cast<size_t>(width) + 1 + static_cast<size_t>(i % kSpareColumns));
    const size_t offset = 4 * static_cast<size_t>(half);
    return {offset + (start == 0 ? spare : kPairColumnWords * static_cast<size_t>(start)),
            offset + (stop == width ? spare : kPairColumnWords * static_cast<size_t>(stop)), start == 0};
}

void AddSpanPairsScalar(SpanCircle* const* active, int count, int32_t firstRow, int32_t width,
                        uint32_t* differences)
{
    uint32_t left[2][3] = {};
    for (int i = 0; i < count; ++i) {
        // A copy first: the differences have the colour's word type, so stores through them would
        // otherwise force the colour to be read again.
        const SpanCircle circle = *active[i];
        const int32_t row = firstRow - circle.firstRow;
        for (int half = 0; half < 2; ++half) {
            const int32_t* span = circle.spans + 2 * (row + half);
            const SpanEnds ends = EndsOf(span[0], span[1], width, i, half);
            const uint32_t atLeft = 0u - static_cast<uint32_t>(ends.atLeft);
            for (int c = 0; c < 3; ++c) {
                left[half][c] += circle.colour[c] & atLeft;
                differences[ends.start + c] += circle.colour[c];
                differences[ends.stop + c] -= circle.colour[c];
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        differences[c] += left[0][c];
        differences[4 + c] += left[1][c];
    }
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

uint64_t ErrorOfPixels(const uint8_t* rendered, const uint8_t* target, size_t begin, size_t end)
{
    uint64_t total = 0;
    for (size_t i = begin; i < end; ++i)
        total += SquaredPixelError(rendered + 3 * i, target + 3 * i);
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
                int32_t* spans)
{
    const uint64_t radiusSquared = static_cast<uint64_t>(radius) * static_cast<uint64_t>(radius);
    // Below 2^24 the truncated single-precision root is floor(sqrt(value)) itself.
    const bool singlePrecision = radius <= kDirectRadiusLimit;
    for (int32_t i = begin; i < count; ++i) {
        const int64_t dy = firstDy + i;
        const uint64_t absDy = static_cast<uint64_t>(dy < 0 ? -dy : dy);
        const uint64_t value = radiusSquared - absDy * absDy - 1;
        const int64_t h = singlePrecision ? static_cast<int64_t>(std::sqrt(static_cast<float>(value)))
                                          : static_cast<int64_t>(IntegerSquareRoot(value));
        spans[2 * i] = static_cast<int32_t>(Clamp(x - h, 0, width));
        spans[2 * i + 1] = static_cast<int32_t>(Clamp(x + h + 1, 0, width));
    }
}

// Adds one circle's colour to a row of a pair between start and stop; see AddSpanPairsScalar.
HWY_INLINE void AddSpanEnds(const uint32_t* colour, int32_t start, int32_t stop, int32_t width, int i, int half,
                            uint32_t* left, uint32_t* differences)
{
    const SpanEnds ends = EndsOf(start, stop, width, i, half);
    const uint32_t atLeft = 0u - static_cast<uint32_t>(ends.atLeft);
    for (int c = 0; c < 3; ++c) {
        left[c] += colour[c] & atLeft;
        differences[ends.start + c] += colour[c];
        differences[ends.stop + c] -= colour[c];
    }
}

void AddDirectPairsScalar(const DirectCircles& circles, int count, int32_t firstRow, bool secondRow, int32_t width,
                          uint32_t* differences)
{
    uint32_t left[2][3] = {};
    for (int i = 0; i < count; ++i) {
        uint32_t colour[3] = {circles.colour[i][0], circles.colour[i][1], circles.colour[i][2]};
        for (int half = 0; half < (secondRow ? 2 : 1); ++half) {
            const int64_t dy = static_cast<int64_t>(firstRow) + half - circles.y[i];
            const int64_t value = static_cast<int64_t>(circles.limit[i]) - dy * dy;
            int32_t start = width;
            int32_t stop = width;
            if (value >= 0) {
                const int64_t h = static_cast<int64_t>(IntegerSquareRoot(static_cast<uint64_t>(value)));
                start = static_cast<int32_t>(Clamp(circles.x[i] - h, 0, width));
                stop = static_cast<int32_t>(Clamp(circles.x[i] + h + 1, 0, width));
            }
            AddSpanEnds(colour, start, stop, width, i, half, left[half], differences);
        }
    }
    for (int c = 0; c < 3; ++c) {
        differences[c] += left[0][c];
        differences[4 + c] += left[1][c];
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
uint64_t FinishRowPair(uint32_t* differences, const RowPair& pair, int32_t width)
{
    return FinishPairColumns(differences, pair, width);
}

void AddSpanPairs(SpanCircle* const* active, int count, int32_t firstRow, int32_t width, uint32_t* differences)
{
    AddSpanPairsScalar(active, count, firstRow, width, differences);
}

uint64_t CopyRow(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width, size_t)
{
    return CopyColumns(source, target, rendering, 0, width);
}

uint64_t CopyPixels(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels)
{
    std::memcpy(rendering, source, 3 * pixels);
    return ErrorOfPixels(rendering, target, 0, pixels);
}

void ComputeSpans(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width, int32_t* spans)
{
    ExactSpans(x, radius, firstDy, 0, count, width, spans);
}

void AddDirectPairs(const DirectCircles& circles, int count, int32_t firstRow, bool secondRow, int32_t width,
                    uint32_t* differences)
{
    AddDirectPairsScalar(circles, count, firstRow, secondRow, width, differences);
}

#else

// Single-precision roots of values below 2^30 are within one of the truth; one correction each way makes
// them exact, and every product stays within 32 bits.
void ComputeSpans(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width, int32_t* spans)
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
        hn::StoreInterleaved2(hn::Min(hn::Max(hn::Sub(centre, h), zero), columns),
                              hn::Min(hn::Max(hn::Add(hn::Add(centre, h), one), zero), columns), d, spans + 2 * i);
        dy = hn::Add(dy, step);
    }
    ExactSpans(x, radius, firstDy, i, count, width, spans);
}

// The same with one 128-bit vector per column and row.
void AddSpanPairs(SpanCircle* const* active, int count, int32_t firstRow, int32_t width, uint32_t* differences)
{
    const hn::FixedTag<uint32_t, 4> d;
    auto left0 = hn::Zero(d);
    auto left1 = hn::Zero(d);
    for (int i = 0; i < count; ++i) {
        const SpanCircle& circle = *active[i];
        const auto colour = hn::LoadU(d, circle.colour);
        const int32_t row = firstRow - circle.firstRow;
        const int32_t* span = circle.spans + 2 * row;
        const SpanEnds ends0 = EndsOf(span[0], span[1], width, i, 0);
        const SpanEnds ends1 = EndsOf(span[2], span[3], width, i, 1);
        left0 = hn::Add(left0, hn::And(colour, hn::Set(d, 0u - static_cast<uint32_t>(ends0.atLeft))));
        left1 = hn::Add(left1, hn::And(colour, hn::Set(d, 0u - static_cast<uint32_t>(ends1.atLeft))));
        hn::StoreU(hn::Add(hn::LoadU(d, differences + ends0.start), colour), d, differences + ends0.start);
        hn::StoreU(hn::Sub(hn::LoadU(d, differences + ends0.stop), colour), d, differences + ends0.stop);
        hn::StoreU(hn::Add(hn::LoadU(d, differences + ends1.start), colour), d, differences + ends1.start);
        hn::StoreU(hn::Sub(hn::LoadU(d, differences + ends1.stop), colour), d, differences + ends1.stop);
    }
    hn::StoreU(hn::Add(hn::LoadU(d, differences), left0), d, differences);
    hn::StoreU(hn::Add(hn::LoadU(d, differences + 4), left1), d, differences + 4);
}

// Both rows' spans of up to 16 direct circles at a time, from truncated single-precision roots (values
// below 2^24, where they are exact); then each circle's four span ends are added as in AddSpanPairs.
template <class D>
HWY_INLINE void DirectSpans(D d, hn::Vec<D> value, hn::Vec<D> x, hn::Vec<D> columns, hn::Vec<D>& start,
                            hn::Vec<D>& stop)
{
    const hn::Rebind<float, D> df;
    const auto zero = hn::Zero(d);
    const auto covered = hn::Gt(value, hn::Set(d, -1));
    const auto h = hn::ConvertTo(d, hn::Sqrt(hn::ConvertTo(df, hn::Max(value, zero))));
    start = hn::IfThenElse(covered, hn::Min(hn::Max(hn::Sub(x, h), zero), columns), columns);
    stop = hn::IfThenElse(covered, hn::Min(hn::Max(hn::Add(hn::Add(x, h), hn::Set(d, 1)), zero), columns), columns);
}

// Word offsets of a row's span ends in a pair's differences, as EndsOf gives them, for a vector of
// circles whose first has index base; spans that start at column 0 start in a column of their own
// after the spare ones instead.
template <class D>
HWY_INLINE void DirectEnds(D d, hn::Vec<D> start, hn::Vec<D> stop, hn::Vec<D> columns, hn::Vec<D> spare,
                           hn::Vec<D> leftSpare, int half, hn::Vec<D>& startOffset, hn::Vec<D>& stopOffset)
{
    const auto offset = hn::Set(d, 4 * half);
    startOffset = hn::Add(hn::IfThenElse(hn::Eq(start, hn::Zero(d)), leftSpare, hn::ShiftLeft<3>(start)), offset);
    stopOffset = hn::Add(hn::IfThenElse(hn::Eq(stop, columns), spare, hn::ShiftLeft<3>(stop)), offset);
}

void AddDirectPairs(const DirectCircles& circles, int count, int32_t firstRow, bool secondRow, int32_t width,
                    uint32_t* differences)
{
    static_assert(kPairColumnWords == 8 && kSpareColumns == 16, "offsets are formed by shifts and masks");
    const hn::CappedTag<int32_t, 16> d;
    const hn::FixedTag<uint32_t, 4> d4;
    const int lanes = static_cast<int>(hn::Lanes(d));
    // All span ends first, then all additions: the scalar loads of the offsets then find the vector
    // stores long done instead of waiting for them to be forwarded.
    HWY_ALIGN int32_t ends[4 * (DirectCircles::kCapacity + hn::MaxLanes(d))];
    const auto columns = hn::Set(d, width);
    const auto row = hn::Set(d, firstRow);
    const auto one = hn::Set(d, 1);
    const auto noRow = hn::Set(d, secondRow ? 0 : -1);
    const auto spareBase = hn::Set(d, 8 * (width + 1));
    auto index = hn::Iota(d, 0);
    const auto step = hn::Set(d, lanes);
    const auto spareMask = hn::Set(d, kSpareColumns - 1);
    const auto leftColumns = hn::Set(d, 8 * kSpareColumns);
    for (int base = 0; base < count; base += lanes) {
        const auto x = hn::Load(d, circles.x + base);
        const auto limit = hn::Load(d, circles.limit + base);
        const auto dy0 = hn::Sub(row, hn::Load(d, circles.y + base));
        const auto dy1 = hn::Add(dy0, one);
        const auto spare = hn::Add(spareBase, hn::ShiftLeft<3>(hn::And(index, spareMask)));
        const auto leftSpare = hn::Add(spare, leftColumns);
        index = hn::Add(index, step);
        hn::Vec<decltype(d)> start, stop, startOffset, stopOffset;
        // Per vector of circles: the first row's starts and stops, then the second row's.
        int32_t* vectorEnds = ends + 4 * base;
        DirectSpans(d, hn::Sub(limit, hn::Mul(dy0, dy0)), x, columns, start, stop);
        DirectEnds(d, start, stop, columns, spare, leftSpare, 0, startOffset, stopOffset);
        hn::Store(startOffset, d, vectorEnds);
        hn::Store(stopOffset, d, vectorEnds + lanes);
        DirectSpans(d, hn::Or(hn::Sub(limit, hn::Mul(dy1, dy1)), noRow), x, columns, start, stop);
        DirectEnds(d, start, stop, columns, spare, leftSpare, 1, startOffset, stopOffset);
        hn::Store(startOffset, d, vectorEnds + 2 * lanes);
        hn::Store(stopOffset, d, vectorEnds + 3 * lanes);
    }
    for (int base = 0; base < count; base += lanes) {
        const int32_t* vectorEnds = ends + 4 * base;
        const int n = count - base < lanes ? count - base : lanes;
        for (int j = 0; j < n; ++j) {
            const auto colour = hn::Load(d4, circles.colour[base + j]);
            uint32_t* start0 = differences + vectorEnds[j];
            uint32_t* stop0 = differences + vectorEnds[lanes + j];
            uint32_t* start1 = differences + vectorEnds[2 * lanes + j];
            uint32_t* stop1 = differences + vectorEnds[3 * lanes + j];
            hn::StoreU(hn::Add(hn::LoadU(d4, start0), colour), d4, start0);
            hn::StoreU(hn::Sub(hn::LoadU(d4, stop0), colour), d4, stop0);
            hn::StoreU(hn::Add(hn::LoadU(d4, start1), colour), d4, start1);
            hn::StoreU(hn::Sub(hn::LoadU(d4, stop1), colour), d4, stop1);
        }
    }
    auto left0 = hn::Zero(d4);
    auto left1 = hn::Zero(d4);
    uint32_t* left = differences + kPairColumnWords * (static_cast<size_t>(width) + 1 + kSpareColumns);
    for (int32_t k = 0; k < kSpareColumns; ++k) {
        left0 = hn::Add(left0, hn::LoadU(d4, left + kPairColumnWords * k));
        left1 = hn::Add(left1, hn::LoadU(d4, left + kPairColumnWords * k + 4));
        hn::StoreU(hn::Zero(d4), d4, left + kPairColumnWords * k);
        hn::StoreU(hn::Zero(d4), d4, left + kPairColumnWords * k + 4);
    }
    hn::StoreU(hn::Add(hn::LoadU(d4, differences), left0), d4, differences);
    hn::StoreU(hn::Add(hn::LoadU(d4, differences + 4), left1), d4, differences + 4);
}

// Four pixels per step, one 128-bit vector of (red, green, blue, 0) sums per column: the running sum
// needs one vector addition per column, and the sums narrow with saturation straight to four pixels of
// (R, G, B, 0) bytes. The target's 12 bytes are spread to the same layout, so a pixel's error is the sum of
// the four byte distances in its 32-bit lane.
using Words = hn::FixedTag<int32_t, 4>;
using Shorts = hn::FixedTag<int16_t, 8>;
using Bytes = hn::FixedTag<uint8_t, 16>;
using HalfBytes = hn::FixedTag<uint8_t, 8>;
using Halves = hn::FixedTag<uint16_t, 8>;

// A lane gains at most 765^2 per step, so 1024 steps stay below 2^31.
constexpr size_t kStepsPerFlush = 1024;

uint64_t FlushLanes(hn::Vec<Words> sums)
{
    const Words d;
    HWY_ALIGN int32_t lanes[4];
    hn::Store(sums, d, lanes);
    return static_cast<uint64_t>(static_cast<uint32_t>(lanes[0])) + static_cast<uint32_t>(lanes[1]) +
           static_cast<uint32_t>(lanes[2]) + static_cast<uint32_t>(lanes[3]);
}

// Squared pixel errors of four pixels of (R, G, B, 0) bytes against the 12 target bytes at wanted, one
// per 32-bit lane: the target is spread to the same layout, and each lane's four byte distances are
// summed in two steps before the square.
HWY_INLINE hn::Vec<Words> SquaredErrors(hn::Vec<Bytes> bytes, const uint8_t* wanted)
{
    const Words d32;
    const Shorts d16;
    const Bytes d8;
    const Halves du16;
    alignas(16) static constexpr uint8_t kSpread[16] = {0, 1, 2, 0x80, 3, 4, 5, 0x80,
                                                        6, 7, 8, 0x80, 9, 10, 11, 0x80};
    const auto spread = hn::Load(d8, kSpread);
    const auto target = hn::TableLookupBytesOr0(hn::LoadU(d8, wanted), spread);
    const auto distance = hn::Or(hn::SaturatedSub(bytes, target), hn::SaturatedSub(target, bytes));
    const auto pairs = hn::BitCast(du16, distance);
    const auto pairSums = hn::Add(hn::And(pairs, hn::Set(du16, 0x00FF)), hn::ShiftRight<8>(pairs));
    auto unused = hn::Zero(d32);
    const auto errors =
        hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, pairSums), hn::Set(d16, 1), hn::Zero(d32), unused);
    return hn::Mul(errors, errors);
}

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
    alignas(16) static constexpr uint8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
    const auto pack = hn::Load(d8, kPack);
    int32_t* words = reinterpret_cast<int32_t*>(differences);
    uint64_t total = 0;
    auto running = hn::Zero(d32);
    auto sums = hn::Zero(d32);
    size_t steps = 0;
    size_t x = 0;
    const size_t columns = static_cast<size_t>(width);
    // Each step reads and writes 16 bytes at 3 x.
    for (; x + 4 <= columns && 3 * x + 16 <= bufferBytes; x += 4) {
        int32_t* column = words + kPairColumnWords * x;
        hn::Vec<Words> s0, s1, s2, s3;
        SumFourColumns(d32, column, running, s0, s1, s2, s3);
        // In whole intensity steps (the arithmetic shift floors); both narrowings saturate, which is the
        // clamp to [0, 255].
        s0 = hn::ShiftRight<8>(s0);
        s1 = hn::ShiftRight<8>(s1);
        s2 = hn::ShiftRight<8>(s2);
        s3 = hn::ShiftRight<8>(s3);
        const auto bytes = hn::Combine(d8, hn::DemoteTo(d8h, hn::ReorderDemote2To(d16, s2, s3)),
                                       hn::DemoteTo(d8h, hn::ReorderDemote2To(d16, s0, s1)));
        sums = hn::Add(sums, SquaredErrors(bytes, target + 3 * x));
        hn::StoreU(hn::TableLookupBytesOr0(bytes, pack), d8, rendering + 3 * x);
        if (++steps == kStepsPerFlush) {
            total += FlushLanes(sums);
            sums = hn::Zero(d32);
            steps = 0;
        }
    }
    total += FlushLanes(sums);
    HWY_ALIGN int32_t carry[4];
    hn::Store(running, d32, carry);
    return total + FinishColumns(differences, target, rendering, static_cast<int32_t>(x), width,
                                 static_cast<uint32_t>(carry[0]), static_cast<uint32_t>(carry[1]),
                                 static_cast<uint32_t>(carry[2]));
}

// The floor pass: the same steps of four pixels, with the bytes copied from source instead of formed
// from sums.
uint64_t CopyRow(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width,
                 size_t bufferBytes)
{
    const Words d32;
    const Bytes d8;
    alignas(16) static constexpr uint8_t kSpread[16] = {0, 1, 2, 0x80, 3, 4, 5, 0x80,
                                                        6, 7, 8, 0x80, 9, 10, 11, 0x80};
    const auto spread = hn::Load(d8, kSpread);
    uint64_t total = 0;
    auto sums = hn::Zero(d32);
    size_t steps = 0;
    size_t x = 0;
    const size_t columns = static_cast<size_t>(width);
    for (; x + 4 <= columns && 3 * x + 16 <= bufferBytes; x += 4) {
        const auto raw = hn::LoadU(d8, source + 3 * x);
        hn::StoreU(raw, d8, rendering + 3 * x);
        sums = hn::Add(sums, SquaredErrors(hn::TableLookupBytesOr0(raw, spread), target + 3 * x));
        if (++steps == kStepsPerFlush) {
            total += FlushLanes(sums);
            sums = hn::Zero(d32);
            steps = 0;
        }
    }
    total += FlushLanes(sums);
    return total + CopyColumns(source, target, rendering, static_cast<int32_t>(x), width);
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

template <class D32>
uint64_t SumOfLanesWide(D32 d32, hn::Vec<D32> sums)
{
    HWY_ALIGN int32_t lanes[hn::MaxLanes(D32())];
    hn::Store(sums, d32, lanes);
    uint64_t total = 0;
    for (size_t i = 0; i < hn::Lanes(d32); ++i)
        total += static_cast<uint32_t>(lanes[i]);
    return total;
}

// The floor pass: copies the pixels of source to rendering and sums their squared errors against target,
// all pixels in one run, eight at a time where 256-bit vectors exist. Each 128-bit block is loaded from
// four pixels' 12 bytes (and 4 more), stored as loaded, and spread to (R, G, B, 0) for the error.
uint64_t CopyPixels(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels)
{
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    const hn::Full256<uint8_t> d8;
    const hn::Full128<uint8_t> d8h;
    constexpr size_t kPixelsPerStep = 8;
    const auto load = [&](const uint8_t* at) { return hn::Combine(d8, hn::LoadU(d8h, at + 12), hn::LoadU(d8h, at)); };
    const auto store = [&](hn::Vec<decltype(d8)> v, uint8_t* at) {
        hn::StoreU(hn::LowerHalf(d8h, v), d8h, at);
        hn::StoreU(hn::UpperHalf(d8h, v), d8h, at + 12);
    };
#else
    const hn::Full128<uint8_t> d8;
    constexpr size_t kPixelsPerStep = 4;
    const auto load = [&](const uint8_t* at) { return hn::LoadU(d8, at); };
    const auto store = [&](hn::Vec<decltype(d8)> v, uint8_t* at) { hn::StoreU(v, d8, at); };
#endif
    const hn::Repartition<int32_t, decltype(d8)> d32;
    alignas(16) static constexpr uint8_t kSpread[32] = {0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80,
                                                        0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80};
    const auto spread = hn::LoadU(d8, kSpread);
    // A lane gains at most 765^2 per step, so 1024 steps stay below 2^31.
    constexpr size_t kStepsPerFlush = 1024;
    uint64_t total = 0;
    size_t i = 0;
    // Each step reads 16 bytes at the last four pixels' start, 4 past them.
    while (i + kPixelsPerStep + 2 <= pixels) {
        auto sum = hn::Zero(d32);
        auto spare = hn::Zero(d32);
        for (size_t steps = 0; steps < kStepsPerFlush && i + kPixelsPerStep + 2 <= pixels; ++steps) {
            const auto raw = load(source + 3 * i);
            store(raw, rendering + 3 * i);
            const auto r = hn::TableLookupBytesOr0(raw, spread);
            const auto t = hn::TableLookupBytesOr0(load(target + 3 * i), spread);
            AccumulateSquaredErrors(d8, r, t, sum, spare);
            i += kPixelsPerStep;
        }
        total += SumOfLanesWide(d32, sum) + SumOfLanesWide(d32, spare);
    }
    std::memcpy(rendering + 3 * i, source + 3 * i, 3 * (pixels - i));
    return total + ErrorOfPixels(rendering, target, i, pixels);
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
    alignas(32) static constexpr uint8_t kSpread[32] = {0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80,
                                                        0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80};
    alignas(32) static constexpr uint8_t kPack[32] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80,
                                                      0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
    const auto spread = hn::Load(d8, kSpread);
    const auto pack = hn::Load(d8, kPack);
    int32_t* words = reinterpret_cast<int32_t*>(differences);
    const PairRows rows = {{pair.target[0], pair.target[1]}, {pair.rendering[0], pair.rendering[1]}};
    auto running = hn::Zero(d32);
    auto sum = hn::Zero(d32);
    auto spare = hn::Zero(d32);
    const size_t columns = static_cast<size_t>(width);
    uint64_t total = 0;
    size_t x = 0;
    // The steps whose 16-byte stores end within the row (3 x + 16 <= 3 width), counted beforehand so that
    // the loop carries one counter.
    const size_t plainSteps = columns >= 6 ? (columns - 6) / 4 + 1 : 0;
    for (size_t done = 0; done < plainSteps;) {
        const size_t chunkEnd = done + kStepsPerFlush < plainSteps ? done + kStepsPerFlush : plainSteps;
        for (; done < chunkEnd; ++done, x += 4)
            PairStep<false>(words + kPairColumnWords * x, rows, x, spread, pack, running, sum, spare);
        total += SumOfLanesWide(d32, sum) + SumOfLanesWide(d32, spare);
        sum = hn::Zero(d32);
        spare = hn::Zero(d32);
    }
    if (x + 4 <= columns) {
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
    }
    total += SumOfLanesWide(d32, sum) + SumOfLanesWide(d32, spare);
    if (x == columns) {
        // Empty spans at the right side start at column width.
        hn::StoreU(hn::Zero(d32), d32, words + kPairColumnWords * columns);
        return total;
    }
    HWY_ALIGN int32_t carry[8];
    hn::Store(running, d32, carry);
    const int32_t begin = static_cast<int32_t>(x);
    return total +
           FinishColumns(differences, rows.target[0], rows.rendering[0], begin, width,
                         static_cast<uint32_t>(carry[0]), static_cast<uint32_t>(carry[1]),
                         static_cast<uint32_t>(carry[2])) +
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
}  // namespace velquin_fitness
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace velquin_fitness {
HWY_EXPORT(FinishRowPair);
HWY_EXPORT(CopyRow);
HWY_EXPORT(ComputeSpans);
HWY_EXPORT(AddSpanPairs);
HWY_EXPORT(AddDirectPairs);
HWY_EXPORT(CopyPixels);
}  // namespace velquin_fitness

uint64_t CopyPixelsPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels)
{
    std::memcpy(rendering, source, 3 * pixels);
    return ErrorOfPixels(rendering, target, 0, pixels);
}

uint64_t CopyPixelsDispatched(const uint8_t* source, const uint8_t* target, uint8_t* rendering, size_t pixels)
{
    return HWY_DYNAMIC_DISPATCH(velquin_fitness::CopyPixels)(source, target, rendering, pixels);
}

void ComputeSpansPortable(int32_t x, int32_t radius, int64_t firstDy, int32_t count, int32_t width,
                          int32_t* spans)
{
    ExactSpans(x, radius, firstDy, 0, count, width, spans);
}

void ComputeSpansDispatched(int32_t x, int32_t radius, int32_t firstDy, int32_t count, int32_t width,
                            int32_t* spans)
{
    HWY_DYNAMIC_DISPATCH(velquin_fitness::ComputeSpans)(x, radius, firstDy, count, width, spans);
}

uint64_t FinishRowPairPortable(uint32_t* differences, const RowPair& pair, int32_t width)
{
    return FinishPairColumns(differences, pair, width);
}

void AddSpanPairsPortable(SpanCircle* const* active, int count, int32_t firstRow, int32_t width,
                          uint32_t* differences)
{
    AddSpanPairsScalar(active, count, firstRow, width, differences);
}

DispatchedPairKernels ChooseDispatchedPairKernels()
{
    // Until the first dispatch has chosen a target, the table entries choose and then call; later lookups
    // give the chosen target's functions themselves.
    return {&HWY_DYNAMIC_DISPATCH(velquin_fitness::AddSpanPairs), &HWY_DYNAMIC_DISPATCH(velquin_fitness::AddDirectPairs),
            &HWY_DYNAMIC_DISPATCH(velquin_fitness::FinishRowPair)};
}

uint64_t CopyRowPortable(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width, size_t)
{
    return CopyColumns(source, target, rendering, 0, width);
}

uint64_t CopyRowDispatched(const uint8_t* source, const uint8_t* target, uint8_t* rendering, int32_t width,
                           size_t bufferBytes)
{
    return HWY_DYNAMIC_DISPATCH(velquin_fitness::CopyRow)(source, target, rendering, width, bufferBytes);
}

uint64_t FloorSquareRoot(uint64_t value)
{
    return IntegerSquareRoot(value);
}

const char* KernelTargetName()
{
    // Lower bits stand for better targets; the best one compiled in and supported here is dispatched to.
    const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
    return hwy::TargetName(usable & -usable);
}

#endif  // HWY_ONCE
