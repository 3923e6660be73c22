// Span placement of the fast evaluation: each circle's covered columns per row, and their colour added at
// the span ends of a pair of difference rows. Compiled once per SIMD instruction set, chosen at run time.
#include "evolution/fitness_kernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "evolution/fitness_spans.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef VELQUIN_FITNESS_SPANS_ONCE
#define VELQUIN_FITNESS_SPANS_ONCE

namespace {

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
    const size_t spare = kPairColumnWords * (static_cast<size_t>(width) + 1 + static_cast<size_t>(i % kSpareColumns));
    const size_t offset = 4 * static_cast<size_t>(half);
    return {offset + (start == 0 ? spare : kPairColumnWords * static_cast<size_t>(start)),
            offset + (stop == width ? spare : kPairColumnWords * static_cast<size_t>(stop)), start == 0};
}

int64_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Span of a circle in rows with |dy| < radius: the largest h with h^2 + dy^2 < radius^2, around x.
void ExactSpans(int32_t x, int32_t radius, int64_t firstDy, int32_t begin, int32_t count, int32_t width, int32_t* spans)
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

// Adds one circle's colour to a row of a pair between start and stop; see EndsOf.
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

void AddSpanPairsScalar(SpanCircle* const* active, int count, int32_t firstRow, int32_t width, uint32_t* differences)
{
    uint32_t left[2][3] = {};
    for (int i = 0; i < count; ++i) {
        // A copy first: the differences have the colour's word type, so stores through them would
        // otherwise force the colour to be read again.
        const SpanCircle circle = *active[i];
        const int32_t* span = circle.spans + 2 * (firstRow - circle.firstRow);
        for (int half = 0; half < 2; ++half)
            AddSpanEnds(circle.colour, span[2 * half], span[2 * half + 1], width, i, half, left[half], differences);
    }
    for (int c = 0; c < 3; ++c) {
        differences[c] += left[0][c];
        differences[4 + c] += left[1][c];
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

#endif  // VELQUIN_FITNESS_SPANS_ONCE

HWY_BEFORE_NAMESPACE();
namespace velquin_fitness_spans {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

// Single-lane vectors gain nothing; the portable code does the work.
void AddSpanPairs(SpanCircle* const* active, int count, int32_t firstRow, int32_t width, uint32_t* differences)
{
    AddSpanPairsScalar(active, count, firstRow, width, differences);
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

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace velquin_fitness_spans
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace velquin_fitness_spans {
HWY_EXPORT(ComputeSpans);
HWY_EXPORT(AddSpanPairs);
HWY_EXPORT(AddDirectPairs);
}  // namespace velquin_fitness_spans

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

void ComputeSpansPortable(int32_t x, int32_t radius, int64_t firstDy, int32_t count, int32_t width, int32_t* spans)
{
    ExactSpans(x, radius, firstDy, 0, count, width, spans);
}

void AddSpanPairsPortable(SpanCircle* const* active, int count, int32_t firstRow, int32_t width, uint32_t* differences)
{
    AddSpanPairsScalar(active, count, firstRow, width, differences);
}

DispatchedSpanKernels ChooseDispatchedSpanKernels()
{
    // Until the first dispatch has chosen a target, the table entries choose and then call; later lookups
    // give the chosen target's functions themselves.
    return {&HWY_DYNAMIC_DISPATCH(velquin_fitness_spans::ComputeSpans),
            &HWY_DYNAMIC_DISPATCH(velquin_fitness_spans::AddSpanPairs),
            &HWY_DYNAMIC_DISPATCH(velquin_fitness_spans::AddDirectPairs)};
}

#endif  // HWY_ONCE
