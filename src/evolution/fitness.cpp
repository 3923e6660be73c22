// The fast exact evaluation: the same rendering bytes and score as the per-pixel reference, for every
// genome, from column spans instead of per-pixel circle tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "evolution/fitness_fast.h"
#include "evolution/fitness_kernels.h"
#include "evolution/genome.h"

namespace {

// A circle that colours part of the image, with its span in each row it reaches.
struct SpanCircle {
    uint32_t red;  // the colour as two's-complement words, so that sums wrap
    uint32_t green;
    uint32_t blue;
    int32_t firstRow;
    int32_t lastRow;
    const int32_t* starts;  // spans per row from firstRow, as ComputeSpans gives them
    const int32_t* stops;
};

// Per-thread scratch: grows with the image and is reused by every later call.
struct Scratch {
    std::vector<uint32_t> differences;  // red, green, blue planes of one row, width + 1 + kCircleCount each
    std::vector<int32_t> spans;         // starts then stops of every prepared circle's rows
    SpanCircle circles[kCircleCount];
    SpanCircle* active[kCircleCount];
};

thread_local Scratch scratch;

// Adds each active circle's colour where its span starts in row py and takes it off after the span.
//
// Many circles are clipped at the image's sides, and read-modify-writes of one word form a chain through
// memory. So colours of spans that start at column 0 are summed in registers and added once, and
// removals past the last column, which no pixel reads, go to a spare word of their own (the planes have
// kCircleCount spare words after entry width; what they hold is never read).
void AddSpans(SpanCircle* const* active, int count, int32_t py, int32_t width, uint32_t* red, uint32_t* green,
              uint32_t* blue)
{
    uint32_t leftRed = 0;
    uint32_t leftGreen = 0;
    uint32_t leftBlue = 0;
    for (int i = 0; i < count; ++i) {
        // A copy first: the planes hold the same word type as the colour, so stores through them would
        // otherwise force the colour to be read again.
        const SpanCircle circle = *active[i];
        const int32_t row = py - circle.firstRow;
        const int32_t start = circle.starts[row];
        const int32_t stop = circle.stops[row];
        const uint32_t atLeft = 0u - static_cast<uint32_t>(start == 0);
        leftRed += circle.red & atLeft;
        leftGreen += circle.green & atLeft;
        leftBlue += circle.blue & atLeft;
        const int32_t spare = width + 1 + i;
        const int32_t startSlot = start == 0 ? spare : start;
        const int32_t stopSlot = stop == width ? spare : stop;
        red[startSlot] += circle.red;
        green[startSlot] += circle.green;
        blue[startSlot] += circle.blue;
        red[stopSlot] -= circle.red;
        green[stopSlot] -= circle.green;
        blue[stopSlot] -= circle.blue;
    }
    red[0] += leftRed;
    green[0] += leftGreen;
    blue[0] += leftBlue;
}

// Gathers the circles that reach the image and colour something, computes their spans row by row and
// orders them by their first row. Returns how many there are.
int PrepareCircles(const Genome& genome, int32_t width, int32_t height, FitnessPath path)
{
    struct Reach {
        const Circle* circle;
        int32_t firstRow;
        int32_t lastRow;
    };
    Reach reaching[kCircleCount];
    int count = 0;
    size_t rows = 0;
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
        reaching[count++] = {&circle, static_cast<int32_t>(firstRow), static_cast<int32_t>(lastRow)};
        rows += static_cast<size_t>(lastRow - firstRow + 1);
    }
    std::sort(reaching, reaching + count, [](const Reach& a, const Reach& b) { return a.firstRow < b.firstRow; });

    if (scratch.spans.size() < 2 * rows)
        scratch.spans.resize(2 * rows);
    int32_t* starts = scratch.spans.data();
    int32_t* stops = starts + rows;
    for (int i = 0; i < count; ++i) {
        const Circle& circle = *reaching[i].circle;
        const int32_t rowCount = reaching[i].lastRow - reaching[i].firstRow + 1;
        const int64_t firstDy = static_cast<int64_t>(reaching[i].firstRow) - circle.y;
        const bool simdExact = circle.radius <= kSimdSpanRadiusLimit && circle.x <= kSimdSpanCentreLimit &&
                               circle.x >= -kSimdSpanCentreLimit;
        if (path == FitnessPath::Dispatched && simdExact)
            ComputeSpansDispatched(circle.x, circle.radius, static_cast<int32_t>(firstDy), rowCount, width, starts,
                                   stops);
        else
            ComputeSpansPortable(circle.x, circle.radius, firstDy, rowCount, width, starts, stops);
        SpanCircle& prepared = scratch.circles[i];
        prepared.red = static_cast<uint32_t>(circle.red);
        prepared.green = static_cast<uint32_t>(circle.green);
        prepared.blue = static_cast<uint32_t>(circle.blue);
        prepared.firstRow = reaching[i].firstRow;
        prepared.lastRow = reaching[i].lastRow;
        prepared.starts = starts;
        prepared.stops = stops;
        starts += rowCount;
        stops += rowCount;
    }
    return count;
}

bool FormatFits(const CPixelImage& target, const CPixelImage& rendering)
{
    return target.width == rendering.width && target.height == rendering.height && target.bytesPerPixel == 3 &&
           rendering.bytesPerPixel == 3 && target.pixels != nullptr && rendering.pixels != nullptr;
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
    const auto finishRow = path == FitnessPath::Portable ? FinishRowPortable : FinishRowDispatched;

    // Two sets of planes: the spans of the next row go into one while the other is summed, so that the
    // vector loads of a row never wait for the scalar stores just made into it. Each row pass leaves
    // entries 0 .. width of its planes at zero again.
    const size_t plane = static_cast<size_t>(width) + 1 + kCircleCount;
    if (scratch.differences.size() < 6 * plane)
        scratch.differences.resize(6 * plane);
    std::fill(scratch.differences.begin(), scratch.differences.begin() + 6 * plane, 0u);
    uint32_t* const planes[2] = {scratch.differences.data(), scratch.differences.data() + 3 * plane};

    const int prepared = PrepareCircles(genome, width, height, path);
    SpanCircle** active = scratch.active;
    int next = 0;
    int activeCount = 0;
    const auto addRow = [&](int32_t py) {
        for (int i = 0; i < activeCount;) {
            if (py > active[i]->lastRow)
                active[i] = active[--activeCount];
            else
                ++i;
        }
        while (next < prepared && scratch.circles[next].firstRow == py)
            active[activeCount++] = &scratch.circles[next++];
        uint32_t* red = planes[py & 1];
        AddSpans(active, activeCount, py, width, red, red + plane, red + 2 * plane);
    };

    uint64_t total = 0;
    addRow(0);
    for (int32_t py = 0; py < height; ++py) {
        if (py + 1 < height)
            addRow(py + 1);
        uint32_t* red = planes[py & 1];
        const size_t rowOffset = static_cast<size_t>(py) * RowBytes(target);
        total += finishRow(red, red + plane, red + 2 * plane, target.pixels + rowOffset, rendering.pixels + rowOffset,
                           width);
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
    uint64_t total = 0;
    for (int32_t py = 0; py < target.height; ++py) {
        const size_t rowOffset = static_cast<size_t>(py) * RowBytes(target);
        total += copyRow(source.pixels + rowOffset, target.pixels + rowOffset, rendering.pixels + rowOffset,
                         target.width);
    }
    return static_cast<int64_t>(total);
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
