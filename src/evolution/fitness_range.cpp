// The fast evaluation's pass over one range of rows: the circles that reach the range reduced to their
// column spans, then the rows rendered and measured a pair at a time.
#include "evolution/fitness_range.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "evolution/fitness_kernels.h"

namespace FitnessDetail {

namespace {

// Scratch space lives in static storage rather than per thread: destructors of thread-local objects run at
// thread exit, which not every platform's runtime orders safely with the release of its thread storage.
// A few scratches for evaluations done alone, each taken by one caller at a time, so that callers on
// several threads of their own each reuse one (a shared evaluation has one per slot, fitness_bands.cpp).
constexpr int kSoloScratches = 8;
Scratch soloScratch[kSoloScratches];
std::atomic<bool> soloScratchBusy[kSoloScratches];

// The pairs of rows (numbered as in the picture) that a circle covers from column 0 to the last one, in
// both rows.
struct WholeRows {
    int32_t firstPair;
    int32_t lastPair;  // below firstPair when there is none
};

// A circle covers a whole row where its half-width h = isqrt(radius^2 - dy^2 - 1) reaches both sides,
// h >= need = max(x, width - 1 - x): where dy^2 <= radius^2 - 1 - need^2. Only pairs with both rows in
// firstRow .. lastRow count, so that the missing row of an odd height stays black.
WholeRows WholeRowsOf(const Circle& circle, int64_t firstRow, int64_t lastRow, int32_t width)
{
    const int64_t x = circle.x;
    const int64_t need = std::max<int64_t>(x, width - 1 - x);
    if (need >= circle.radius)
        return {0, -1};
    const uint64_t radiusSquared = static_cast<uint64_t>(circle.radius) * static_cast<uint64_t>(circle.radius);
    const auto reach = static_cast<int64_t>(IntegerSquareRoot(radiusSquared - 1 - static_cast<uint64_t>(need * need)));
    const int64_t first = std::max<int64_t>(circle.y - reach, firstRow);
    const int64_t last = std::min<int64_t>(circle.y + reach, lastRow);
    if (first > last)
        return {0, -1};
    return {static_cast<int32_t>((first + 1) / 2), static_cast<int32_t>((last + 1) / 2 - 1)};
}

// Gathers the circles that reach the rows and colour something, computes their spans row by row and
// lists them by the pairs of rows where they start and end. A circle's whole rows take no spans: its
// colour goes into the whole-row changes instead, and the circle is kept for the rows above and below.
// Lists and changes are indexed by pair within the range.
void PrepareCircles(Scratch& work, const Genome& genome, int32_t width, RowRange rows, const Kernels& kernels)
{
    const size_t pairs = static_cast<size_t>(rows.Pairs());
    const int32_t firstPair = rows.FirstPair();
    if (work.wholeRowChanges.size() < 4 * (pairs + 1))
        work.wholeRowChanges.resize(4 * (pairs + 1));
    std::fill(work.wholeRowChanges.begin(), work.wholeRowChanges.begin() + static_cast<std::ptrdiff_t>(4 * (pairs + 1)),
              0u);

    if (work.endingFirst.size() < pairs) {
        work.startingFirst.resize(pairs);
        work.endingFirst.resize(pairs);
    }
    std::fill(work.startingFirst.begin(), work.startingFirst.begin() + static_cast<std::ptrdiff_t>(pairs), -1);
    std::fill(work.endingFirst.begin(), work.endingFirst.begin() + static_cast<std::ptrdiff_t>(pairs), -1);

    // Circles that need span tables, filled once the tables' total size is known.
    struct Tabled {
        const Circle* circle;
        int index;
    };
    Tabled tabled[2 * kCircleCount];
    int tabledCount = 0;
    size_t spanRows = 0;
    // Prepares the range's next circle and lists it by the pairs where it starts and ends; a direct
    // circle is then done, another gets its spans later.
    int count = 0;
    const auto keep = [&](const Circle& circle, int64_t firstRow, int64_t lastRow, bool direct) {
        const int i = count++;
        SpanCircle& prepared = work.circles[i];
        prepared.colour[0] = static_cast<uint32_t>(circle.red);
        prepared.colour[1] = static_cast<uint32_t>(circle.green);
        prepared.colour[2] = static_cast<uint32_t>(circle.blue);
        prepared.colour[3] = 0;
        prepared.firstRow = static_cast<int32_t>(firstRow);
        prepared.lastRow = static_cast<int32_t>(lastRow);
        prepared.activeSlot = -1;
        const size_t startingPair = static_cast<size_t>(prepared.firstRow / 2 - firstPair);
        prepared.nextStarting = work.startingFirst[startingPair];
        work.startingFirst[startingPair] = i;
        const size_t endingPair = static_cast<size_t>(prepared.lastRow / 2 - firstPair);
        prepared.nextEnding = work.endingFirst[endingPair];
        work.endingFirst[endingPair] = i;
        prepared.direct = direct;
        prepared.x = circle.x;
        prepared.y = circle.y;
        prepared.limit = direct ? circle.radius * circle.radius - 1 : 0;
        prepared.spans = nullptr;
        if (direct)
            return;
        tabled[tabledCount++] = {&circle, i};
        spanRows += static_cast<size_t>(lastRow - firstRow + 1) + 2;
    };
    for (const Circle& circle : genome.circles) {
        // Covered rows are y - reach <= py <= y + reach, covered columns likewise. Most circles miss a band
        // of rows, so that is asked first, in one comparison: whether y + reach - firstRow lies in
        // 0 .. endRow - 1 - firstRow + 2 reach. A radius of 0 or less may pass it; any other circle that
        // passes covers at least one of the rows.
        const int64_t reach = static_cast<int64_t>(circle.radius) - 1;
        if (static_cast<uint64_t>(static_cast<int64_t>(circle.y) + reach - rows.firstRow) >
            static_cast<uint64_t>(int64_t{rows.endRow} - 1 - rows.firstRow + 2 * reach))
            continue;
        if (circle.radius <= 0 || (circle.red == 0 && circle.green == 0 && circle.blue == 0))
            continue;
        const int64_t firstRow = std::max<int64_t>(static_cast<int64_t>(circle.y) - reach, rows.firstRow);
        const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(circle.y) + reach, rows.endRow - 1);
        if (static_cast<int64_t>(circle.x) + reach < 0 || static_cast<int64_t>(circle.x) - reach > width - 1)
            continue;
        const bool direct = !kernels.portable && circle.radius <= kDirectRadiusLimit;
        const WholeRows whole = WholeRowsOf(circle, firstRow, lastRow, width);
        if (whole.firstPair > whole.lastPair) {
            keep(circle, firstRow, lastRow, direct);
            continue;
        }
        const uint32_t colour[3] = {static_cast<uint32_t>(circle.red), static_cast<uint32_t>(circle.green),
                                    static_cast<uint32_t>(circle.blue)};
        for (int c = 0; c < 3; ++c) {
            work.wholeRowChanges[4 * static_cast<size_t>(whole.firstPair - firstPair) + c] += colour[c];
            work.wholeRowChanges[4 * static_cast<size_t>(whole.lastPair + 1 - firstPair) + c] -= colour[c];
        }
        if (firstRow < 2 * int64_t{whole.firstPair})
            keep(circle, firstRow, 2 * int64_t{whole.firstPair} - 1, direct);
        if (2 * int64_t{whole.lastPair} + 2 <= lastRow)
            keep(circle, 2 * int64_t{whole.lastPair} + 2, lastRow, direct);
    }
    // Each table's spans get an empty one before and after.
    if (work.spans.size() < 2 * spanRows)
        work.spans.resize(2 * spanRows);
    int32_t* spans = work.spans.data();
    for (int t = 0; t < tabledCount; ++t) {
        const Circle& circle = *tabled[t].circle;
        SpanCircle& prepared = work.circles[tabled[t].index];
        const int32_t rowCount = prepared.lastRow - prepared.firstRow + 1;
        const int64_t firstDy = static_cast<int64_t>(prepared.firstRow) - circle.y;
        *spans++ = width;
        *spans++ = width;
        const bool simdExact = circle.radius <= kSimdSpanRadiusLimit && circle.x <= kSimdSpanCentreLimit &&
                               circle.x >= -kSimdSpanCentreLimit;
        if (!kernels.portable && simdExact)
            kernels.computeSpans(circle.x, circle.radius, static_cast<int32_t>(firstDy), rowCount, width, spans);
        else
            ComputeSpansPortable(circle.x, circle.radius, firstDy, rowCount, width, spans);
        prepared.spans = spans;
        spans += 2 * static_cast<size_t>(rowCount);
        *spans++ = width;
        *spans++ = width;
    }
}

size_t RowBytes(const CPixelImage& image)
{
    return static_cast<size_t>(image.width) * 3;
}

}  // namespace

Kernels ChooseKernels(FitnessPath path)
{
    if (path == FitnessPath::Portable)
        return {true, nullptr, AddSpanPairsPortable, nullptr, FinishRowPairPortable};
    const DispatchedSpanKernels spans = ChooseDispatchedSpanKernels();
    return {false, spans.computeSpans, spans.addSpans, spans.addDirect, ChooseDispatchedFinishRowPair()};
}

uint64_t ScoreRows(Scratch& work, const Kernels& kernels, const Genome& genome, const CPixelImage& target,
                   CPixelImage& rendering, RowRange rows, Band* band, int32_t claimedEnd)
{
    const int32_t width = target.width;

    // Two pairs of difference rows: the spans of the next pair go into one while the other is summed, so
    // that the vector loads of a pair never wait for the scalar stores just made into it. Each pass leaves
    // the differences it reads at zero again, and every pair whose spans go in is finished, so the rows
    // need clearing only when they are new or laid out for another width.
    const size_t pairWords = PairDifferenceWords(width);
    // The rows start on a cache line, so that no 32-byte access to a column is split across two lines.
    constexpr size_t kLineWords = 64 / sizeof(uint32_t);
    if (work.differences.size() < 2 * pairWords + kLineWords) {
        work.differences.resize(2 * pairWords + kLineWords);
        work.clearedWidth = -1;
    }
    const size_t misalignment = reinterpret_cast<uintptr_t>(work.differences.data()) % 64 / sizeof(uint32_t);
    uint32_t* const first = work.differences.data() + (kLineWords - misalignment) % kLineWords;
    if (work.clearedWidth != width) {
        std::fill(first, first + 2 * pairWords, 0u);
        work.clearedWidth = width;
    }
    uint32_t* const buffers[2] = {first, first + pairWords};

    PrepareCircles(work, genome, width, rows, kernels);
    SpanCircle** active = work.active;
    int activeCount = 0;
    int directCount = 0;
    DirectCircles& direct = work.direct;
    uint32_t wholeRowColour[3] = {0, 0, 0};
    // The circles that reach row 2 p or 2 p + 1 are active for pair p (counted within the range).
    const auto addPair = [&](int32_t pair) {
        // Circles whose last row was in the previous pair leave the list; the last entry takes their place.
        for (int ending = pair > 0 ? work.endingFirst[static_cast<size_t>(pair - 1)] : -1; ending >= 0;
             ending = work.circles[ending].nextEnding) {
            const int32_t slot = work.circles[ending].activeSlot;
            if (work.circles[ending].direct) {
                const int last = --directCount;
                direct.x[slot] = direct.x[last];
                direct.y[slot] = direct.y[last];
                direct.limit[slot] = direct.limit[last];
                std::memcpy(direct.colour[slot], direct.colour[last], sizeof(direct.colour[slot]));
                direct.circle[slot] = direct.circle[last];
                direct.circle[slot]->activeSlot = slot;
            } else {
                SpanCircle* moved = active[--activeCount];
                active[slot] = moved;
                moved->activeSlot = slot;
            }
        }
        for (int starting = work.startingFirst[static_cast<size_t>(pair)]; starting >= 0;
             starting = work.circles[starting].nextStarting) {
            SpanCircle& entering = work.circles[starting];
            if (entering.direct) {
                const int slot = directCount++;
                entering.activeSlot = slot;
                direct.x[slot] = entering.x;
                direct.y[slot] = entering.y;
                direct.limit[slot] = entering.limit;
                std::memcpy(direct.colour[slot], entering.colour, sizeof(direct.colour[slot]));
                direct.circle[slot] = &entering;
            } else {
                entering.activeSlot = activeCount;
                active[activeCount++] = &entering;
            }
        }
        // The circles that cover this pair's whole rows colour both rows from column 0.
        uint32_t* differences = buffers[pair & 1];
        for (int c = 0; c < 3; ++c) {
            wholeRowColour[c] += work.wholeRowChanges[4 * static_cast<size_t>(pair) + c];
            differences[c] += wholeRowColour[c];
            differences[4 + c] += wholeRowColour[c];
        }
        const int32_t firstRow = rows.firstRow + 2 * pair;
        if (activeCount > 0)
            kernels.addSpans(active, activeCount, firstRow, width, differences);
        if (directCount > 0)
            kernels.addDirect(direct, directCount, firstRow, firstRow + 1 < rows.endRow, width, differences);
    };

    const size_t rowBytes = RowBytes(target);
    // A missing second row of the last pair renders from empty spans (black) against a black target, so it
    // adds nothing to the score.
    const size_t spareBytes = rowBytes + 16;
    if ((rows.endRow - rows.firstRow) % 2 != 0) {
        if (work.spareRow.size() < 2 * spareBytes)
            work.spareRow.resize(2 * spareBytes);
        std::fill(work.spareRow.begin(), work.spareRow.begin() + static_cast<std::ptrdiff_t>(spareBytes), uint8_t{0});
    }
    const int32_t pairs = rows.Pairs();
    // The pairs of the range claimed so far, counted within it.
    int32_t claimed = band == nullptr ? pairs : claimedEnd - rows.FirstPair();
    uint64_t total = 0;
    addPair(0);
    for (int32_t pair = 0; pair < pairs; ++pair) {
        // The next pair's spans go in before this pair is finished, so it is claimed first.
        if (pair + 1 == claimed && claimed < pairs)
            claimed =
                static_cast<int32_t>(band->Claim(static_cast<uint32_t>(rows.FirstPair() + claimed), kPairsPerClaim)) -
                rows.FirstPair();
        if (pair + 1 < claimed)
            addPair(pair + 1);
        const size_t endBytes = static_cast<size_t>(std::min(rows.firstRow + 2 * claimed, rows.endRow)) * rowBytes;
        RowPair pairRows;
        for (int half = 0; half < 2; ++half) {
            const int32_t py = rows.firstRow + 2 * pair + half;
            if (py < rows.endRow) {
                const size_t rowOffset = static_cast<size_t>(py) * rowBytes;
                pairRows.target[half] = target.pixels + rowOffset;
                pairRows.rendering[half] = rendering.pixels + rowOffset;
                pairRows.bufferBytes[half] = endBytes - rowOffset;
            } else {
                pairRows.target[half] = work.spareRow.data();
                pairRows.rendering[half] = work.spareRow.data() + spareBytes;
                pairRows.bufferBytes[half] = spareBytes;
            }
        }
        total += kernels.finishRows(buffers[pair & 1], pairRows, width);
        ++work.pairsDone;
        if (pair + 1 == claimed)
            break;
    }
    return total;
}

bool FormatFits(const CPixelImage& target, const CPixelImage& rendering)
{
    return target.width == rendering.width && target.height == rendering.height && target.bytesPerPixel == 3 &&
           rendering.bytesPerPixel == 3 && target.pixels != nullptr && rendering.pixels != nullptr;
}

bool Overlap(const CPixelImage& a, const CPixelImage& b)
{
    const auto first = reinterpret_cast<uintptr_t>(a.pixels);
    const auto second = reinterpret_cast<uintptr_t>(b.pixels);
    return first < second + b.PixelByteCount() && second < first + a.PixelByteCount();
}

int PairsOf(const CPixelImage& image)
{
    return image.height / 2 + image.height % 2;
}

uint64_t ScoreAlone(const Kernels& kernels, const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    // A caller that finds every solo scratch taken gets scratch space of its own for this call.
    int solo = 0;
    while (solo < kSoloScratches && (soloScratchBusy[solo].load(std::memory_order_relaxed) ||
                                     soloScratchBusy[solo].exchange(true, std::memory_order_acquire)))
        ++solo;
    std::unique_ptr<Scratch> own = solo < kSoloScratches ? nullptr : std::make_unique<Scratch>();
    const uint64_t total =
        ScoreRows(own ? *own : soloScratch[solo], kernels, genome, target, rendering, {0, target.height});
    if (!own)
        soloScratchBusy[solo].store(false, std::memory_order_release);
    return total;
}

}  // namespace FitnessDetail
