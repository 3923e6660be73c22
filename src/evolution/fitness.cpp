// The fast exact evaluation: the same rendering bytes and score as the per-pixel reference, for every
// genome, from column spans instead of per-pixel circle tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "evolution/fitness_fast.h"
#include "evolution/fitness_kernels.h"
#include "evolution/genome.h"

namespace {

// Per-thread scratch: grows with the image and is reused by every later call.
struct Scratch {
    std::vector<uint32_t> differences;  // two pairs of rows of PairDifferenceWords(width)
    std::vector<int32_t> spans;         // (start, stop) of every prepared circle's rows
    std::vector<int32_t> startingFirst;  // per pair of rows, the first circle whose first row is in it, or -1
    std::vector<int32_t> endingFirst;    // per pair of rows, the first circle whose last row is in it, or -1
    std::vector<uint8_t> spareRow;      // the missing second row of an odd height's last pair: a black
                                        // target, then the rendering that nobody reads
    std::vector<uint32_t> bandChanges;  // per pair of rows, four words: the change of the band colour there
    // A circle may be split into the rows above and below its band, never active in the same pair.
    SpanCircle circles[2 * kCircleCount];
    SpanCircle* active[kCircleCount];  // active circles with a span table
    DirectCircles direct;              // active circles whose spans are computed row by row
};

thread_local Scratch scratch;

// The pairs of rows that a circle covers from column 0 to the last one, in both rows: its band.
struct Band {
    int32_t firstPair;
    int32_t lastPair;  // below firstPair when there is none
};

// A circle covers a whole row where its half-width h = isqrt(radius^2 - dy^2 - 1) reaches both sides,
// h >= need = max(x, width - 1 - x): where dy^2 <= radius^2 - 1 - need^2. Only pairs with both rows in
// the image and in that range count, so that the missing row of an odd height stays black.
Band BandOf(const Circle& circle, int64_t firstRow, int64_t lastRow, int32_t width)
{
    const int64_t x = circle.x;
    const int64_t need = std::max<int64_t>(x, width - 1 - x);
    if (need >= circle.radius)
        return {0, -1};
    const uint64_t radiusSquared = static_cast<uint64_t>(circle.radius) * static_cast<uint64_t>(circle.radius);
    const auto reach = static_cast<int64_t>(FloorSquareRoot(radiusSquared - 1 - static_cast<uint64_t>(need * need)));
    const int64_t first = std::max<int64_t>(circle.y - reach, firstRow);
    const int64_t last = std::min<int64_t>(circle.y + reach, lastRow);
    if (first > last)
        return {0, -1};
    return {static_cast<int32_t>((first + 1) / 2), static_cast<int32_t>((last + 1) / 2 - 1)};
}

// Gathers the circles that reach the image and colour something, computes their spans row by row and
// lists them by the pairs of rows where they start and end. The rows of a circle's band take no spans:
// its colour goes into the band changes instead, and the circle is kept for the rows above and below.
void PrepareCircles(Scratch& work, const Genome& genome, int32_t width, int32_t height, FitnessPath path)
{
    const size_t pairs = static_cast<size_t>(height / 2 + height % 2);
    if (work.bandChanges.size() < 4 * (pairs + 1))
        work.bandChanges.resize(4 * (pairs + 1));
    std::fill(work.bandChanges.begin(), work.bandChanges.begin() + static_cast<std::ptrdiff_t>(4 * (pairs + 1)), 0u);

    struct Reach {
        const Circle* circle;
        int32_t firstRow;
        int32_t lastRow;
        bool direct;  // spans computed row by row: the circle reaches the image, so |x| stays small too
    };
    Reach reaching[2 * kCircleCount];
    int count = 0;
    size_t rows = 0;
    const auto keep = [&](const Circle& circle, int64_t firstRow, int64_t lastRow, bool direct) {
        reaching[count++] = {&circle, static_cast<int32_t>(firstRow), static_cast<int32_t>(lastRow), direct};
        if (!direct)
            rows += static_cast<size_t>(lastRow - firstRow + 1) + 2;
    };
    for (const Circle& circle : genome.circles) {
        if (circle.radius <= 0 || (circle.red == 0 && circle.green == 0 && circle.blue == 0))
            continue;
        // Covered rows are y - radius < py < y + radius, covered columns likewise.
        const int64_t reach = static_cast<int64_t>(circle.radius) - 1;
        const int64_t firstRow = std::max<int64_t>(static_cast<int64_t>(circle.y) - reach, 0);
        const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(circle.y) + reach, height - 1);
        if (firstRow > lastRow || static_cast<int64_t>(circle.x) + reach < 0 ||
            static_cast<int64_t>(circle.x) - reach > width - 1)
            continue;
        const bool direct = path == FitnessPath::Dispatched && circle.radius <= kDirectRadiusLimit;
        const Band band = BandOf(circle, firstRow, lastRow, width);
        if (band.firstPair > band.lastPair) {
            keep(circle, firstRow, lastRow, direct);
            continue;
        }
        const uint32_t colour[3] = {static_cast<uint32_t>(circle.red), static_cast<uint32_t>(circle.green),
                                    static_cast<uint32_t>(circle.blue)};
        for (int c = 0; c < 3; ++c) {
            work.bandChanges[4 * static_cast<size_t>(band.firstPair) + c] += colour[c];
            work.bandChanges[4 * static_cast<size_t>(band.lastPair + 1) + c] -= colour[c];
        }
        if (firstRow < 2 * int64_t{band.firstPair})
            keep(circle, firstRow, 2 * int64_t{band.firstPair} - 1, direct);
        if (2 * int64_t{band.lastPair} + 2 <= lastRow)
            keep(circle, 2 * int64_t{band.lastPair} + 2, lastRow, direct);
    }
    // Each table's spans get an empty one before and after.
    if (work.spans.size() < 2 * rows)
        work.spans.resize(2 * rows);
    if (work.endingFirst.size() < pairs) {
        work.startingFirst.resize(pairs);
        work.endingFirst.resize(pairs);
    }
    std::fill(work.startingFirst.begin(), work.startingFirst.begin() + static_cast<std::ptrdiff_t>(pairs), -1);
    std::fill(work.endingFirst.begin(), work.endingFirst.begin() + static_cast<std::ptrdiff_t>(pairs), -1);
    int32_t* spans = work.spans.data();
    for (int i = 0; i < count; ++i) {
        const Circle& circle = *reaching[i].circle;
        const int32_t rowCount = reaching[i].lastRow - reaching[i].firstRow + 1;
        const int64_t firstDy = static_cast<int64_t>(reaching[i].firstRow) - circle.y;
        SpanCircle& prepared = work.circles[i];
        prepared.colour[0] = static_cast<uint32_t>(circle.red);
        prepared.colour[1] = static_cast<uint32_t>(circle.green);
        prepared.colour[2] = static_cast<uint32_t>(circle.blue);
        prepared.colour[3] = 0;
        prepared.firstRow = reaching[i].firstRow;
        prepared.lastRow = reaching[i].lastRow;
        prepared.activeSlot = -1;
        const size_t startingPair = static_cast<size_t>(prepared.firstRow / 2);
        prepared.nextStarting = work.startingFirst[startingPair];
        work.startingFirst[startingPair] = i;
        const size_t endingPair = static_cast<size_t>(prepared.lastRow / 2);
        prepared.nextEnding = work.endingFirst[endingPair];
        work.endingFirst[endingPair] = i;
        prepared.direct = reaching[i].direct;
        prepared.x = circle.x;
        prepared.y = circle.y;
        prepared.limit = prepared.direct ? circle.radius * circle.radius - 1 : 0;
        prepared.spans = nullptr;
        if (prepared.direct)
            continue;
        *spans++ = width;
        *spans++ = width;
        const bool simdExact = circle.radius <= kSimdSpanRadiusLimit && circle.x <= kSimdSpanCentreLimit &&
                               circle.x >= -kSimdSpanCentreLimit;
        if (path == FitnessPath::Dispatched && simdExact)
            ComputeSpansDispatched(circle.x, circle.radius, static_cast<int32_t>(firstDy), rowCount, width, spans);
        else
            ComputeSpansPortable(circle.x, circle.radius, firstDy, rowCount, width, spans);
        prepared.spans = spans;
        spans += 2 * static_cast<size_t>(rowCount);
        *spans++ = width;
        *spans++ = width;
    }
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

size_t RowBytes(const CPixelImage& image)
{
    return static_cast<size_t>(image.width) * 3;
}

}  // namespace

int64_t ScoreGenomeOnPath(FitnessPath path, const Genome& genome, const CPixelImage& target,
                          CPixelImage& rendering)
{
    const int32_t width = target.width;
    const int32_t height = target.height;
    if (width <= 0 || height <= 0 || !FormatFits(target, rendering))
        return 0;
    // The row passes read a row of the target before they write it; with shared pixels only the
    // per-pixel order gives the reference's result.
    if (Overlap(target, rendering))
        return ScoreCandidateReference(genome, target, rendering);
    const bool portable = path == FitnessPath::Portable;
    const DispatchedPairKernels dispatched = ChooseDispatchedPairKernels();
    const FinishRowPairFunction finishRows = portable ? FinishRowPairPortable : dispatched.finishRows;
    const AddSpanPairsFunction addSpans = portable ? AddSpanPairsPortable : dispatched.addSpans;
    Scratch& work = scratch;

    // Two pairs of difference rows: the spans of the next pair go into one while the other is summed, so
    // that the vector loads of a pair never wait for the scalar stores just made into it. Each pass leaves
    // the differences it reads at zero again.
    const size_t pairWords = PairDifferenceWords(width);
    // The rows start on a cache line, so that no 32-byte access to a column is split across two lines.
    constexpr size_t kLineWords = 64 / sizeof(uint32_t);
    if (work.differences.size() < 2 * pairWords + kLineWords)
        work.differences.resize(2 * pairWords + kLineWords);
    const size_t misalignment = reinterpret_cast<uintptr_t>(work.differences.data()) % 64 / sizeof(uint32_t);
    uint32_t* const first = work.differences.data() + (kLineWords - misalignment) % kLineWords;
    std::fill(first, first + 2 * pairWords, 0u);
    uint32_t* const buffers[2] = {first, first + pairWords};

    PrepareCircles(work, genome, width, height, path);
    SpanCircle** active = work.active;
    int activeCount = 0;
    int directCount = 0;
    DirectCircles& direct = work.direct;
    uint32_t band[3] = {0, 0, 0};
    // The circles that reach row 2 p or 2 p + 1 are active for pair p.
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
        // The bands that cover this pair colour both rows from column 0.
        uint32_t* differences = buffers[pair & 1];
        for (int c = 0; c < 3; ++c) {
            band[c] += work.bandChanges[4 * static_cast<size_t>(pair) + c];
            differences[c] += band[c];
            differences[4 + c] += band[c];
        }
        if (activeCount > 0)
            addSpans(active, activeCount, 2 * pair, width, differences);
        if (directCount > 0)
            dispatched.addDirect(direct, directCount, 2 * pair, 2 * pair + 1 < height, width, differences);
    };

    const size_t rowBytes = RowBytes(target);
    const size_t imageBytes = static_cast<size_t>(height) * rowBytes;
    // A missing second row of the last pair renders from empty spans (black) against a black target, so it
    // adds nothing to the score.
    if (height % 2 != 0) {
        const size_t spareBytes = rowBytes + 16;
        if (work.spareRow.size() < 2 * spareBytes)
            work.spareRow.resize(2 * spareBytes);
        std::fill(work.spareRow.begin(), work.spareRow.begin() + static_cast<std::ptrdiff_t>(spareBytes), uint8_t{0});
    }
    const int32_t pairs = height / 2 + height % 2;
    uint64_t total = 0;
    addPair(0);
    for (int32_t pair = 0; pair < pairs; ++pair) {
        if (pair + 1 < pairs)
            addPair(pair + 1);
        RowPair rows;
        for (int half = 0; half < 2; ++half) {
            const int32_t py = 2 * pair + half;
            if (py < height) {
                const size_t rowOffset = static_cast<size_t>(py) * rowBytes;
                rows.target[half] = target.pixels + rowOffset;
                rows.rendering[half] = rendering.pixels + rowOffset;
                rows.bufferBytes[half] = imageBytes - rowOffset;
            } else {
                const size_t spareBytes = rowBytes + 16;
                rows.target[half] = work.spareRow.data();
                rows.rendering[half] = work.spareRow.data() + spareBytes;
                rows.bufferBytes[half] = spareBytes;
            }
        }
        total += finishRows(buffers[pair & 1], rows, width);
    }
    return static_cast<int64_t>(total);
}

int64_t WriteAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target,
                        CPixelImage& rendering)
{
    if (target.width <= 0 || target.height <= 0 || !FormatFits(target, rendering) ||
        !FormatFits(target, source))
        return 0;
    const auto copyRow = path == FitnessPath::Portable ? CopyRowPortable : CopyRowDispatched;
    const size_t imageBytes = static_cast<size_t>(target.height) * RowBytes(target);
    uint64_t total = 0;
    for (int32_t py = 0; py < target.height; ++py) {
        const size_t rowOffset = static_cast<size_t>(py) * RowBytes(target);
        total += copyRow(source.pixels + rowOffset, target.pixels + rowOffset, rendering.pixels + rowOffset,
                         target.width, imageBytes - rowOffset);
    }
    return static_cast<int64_t>(total);
}

int64_t CopyAndMeasure(FitnessPath path, const CPixelImage& source, const CPixelImage& target,
                       CPixelImage& rendering)
{
    if (target.width <= 0 || target.height <= 0 || !FormatFits(target, rendering) ||
        !FormatFits(target, source))
        return 0;
    const size_t pixels = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
    if (Overlap(source, rendering) || Overlap(target, rendering))
        return 0;
    const auto copy = path == FitnessPath::Portable ? CopyPixelsPortable : CopyPixelsDispatched;
    return static_cast<int64_t>(copy(source.pixels, target.pixels, rendering.pixels, pixels));
}

const char* DispatchedTargetName()
{
    return KernelTargetName();
}

int64_t ScoreGenome(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenomeOnPath(FitnessPath::Dispatched, genome, target, rendering);
}

int64_t ScoreCandidate(const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenome(candidate, target, rendering);
}
