// The fast exact evaluation: the same rendering bytes and score as the per-pixel reference, for every
// genome, from column spans instead of per-pixel circle tests.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "evolution/fitness_fast.h"
#include "evolution/fitness_row_pass.h"
#include "evolution/genome.h"

namespace {

// floor(sqrt(value)) for any value below 2^62. The double estimate is exact below 2^52 and within one
// step above; the two corrections make it exact everywhere (the squares stay below 2^63).
uint64_t IntegerSquareRoot(uint64_t value)
{
    uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(value)));
    while (root * root > value)
        --root;
    while ((root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

// A circle that colours at least one pixel of the image, with the span it covered in the last row.
struct ActiveCircle {
    int64_t x;
    int64_t y;
    uint64_t radiusSquared;
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    int32_t firstRow;
    int32_t lastRow;
    uint64_t halfWidth;  // of the last row; valid once spanStart <= spanEnd or a row was computed
    bool hasHalfWidth;
    int32_t spanStart;   // inclusive columns; spanStart > spanEnd when the last row covered none
    int32_t spanEnd;
};

// Per-thread scratch: grows with the image width and is reused by every later call.
struct Scratch {
    std::vector<uint32_t> sums;  // red, green, blue planes of one row, width entries each
    ActiveCircle circles[kCircleCount];
    ActiveCircle* active[kCircleCount];
};

thread_local Scratch scratch;

// Adds colour (already negated for a removal) to columns first .. last.
void AddToColumns(uint32_t* red, uint32_t* green, uint32_t* blue, int32_t first, int32_t last, uint32_t r,
                  uint32_t g, uint32_t b)
{
    for (int32_t x = first; x <= last; ++x) {
        red[x] += r;
        green[x] += g;
        blue[x] += b;
    }
}

// Gathers the circles that reach the image and colour something, ordered by their first row.
int PrepareCircles(const Genome& genome, int32_t width, int32_t height, ActiveCircle* circles)
{
    int count = 0;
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
        const uint64_t radius = static_cast<uint64_t>(circle.radius);
        ActiveCircle& prepared = circles[count++];
        prepared.x = circle.x;
        prepared.y = circle.y;
        prepared.radiusSquared = radius * radius;
        prepared.red = static_cast<uint32_t>(circle.red);
        prepared.green = static_cast<uint32_t>(circle.green);
        prepared.blue = static_cast<uint32_t>(circle.blue);
        prepared.firstRow = static_cast<int32_t>(firstRow);
        prepared.lastRow = static_cast<int32_t>(lastRow);
        prepared.halfWidth = 0;
        prepared.hasHalfWidth = false;
        prepared.spanStart = 1;
        prepared.spanEnd = 0;
    }
    std::sort(circles, circles + count,
              [](const ActiveCircle& a, const ActiveCircle& b) { return a.firstRow < b.firstRow; });
    return count;
}

// Half-width of the circle's span in row py: the largest h with h^2 + dy^2 < radius^2. Rows follow one
// another, so the previous row's value is usually right or one step off; larger jumps take the root.
uint64_t HalfWidth(ActiveCircle& circle, int32_t py)
{
    const int64_t dy = static_cast<int64_t>(py) - circle.y;
    const uint64_t absDy = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    const uint64_t limit = circle.radiusSquared - absDy * absDy - 1;
    uint64_t h = circle.halfWidth;
    if (!circle.hasHalfWidth) {
        h = IntegerSquareRoot(limit);
        circle.hasHalfWidth = true;
    } else if (h * h > limit) {
        --h;
        if (h * h > limit)
            h = IntegerSquareRoot(limit);
    } else if ((h + 1) * (h + 1) <= limit) {
        ++h;
        if ((h + 1) * (h + 1) <= limit)
            h = IntegerSquareRoot(limit);
    }
    circle.halfWidth = h;
    return h;
}

// Moves the circle's contribution from its last span to [start, end], touching only the columns that
// differ. An empty span has start > end.
void MoveSpan(ActiveCircle& circle, int32_t start, int32_t end, uint32_t* red, uint32_t* green, uint32_t* blue)
{
    const int32_t oldStart = circle.spanStart;
    const int32_t oldEnd = circle.spanEnd;
    const uint32_t r = circle.red;
    const uint32_t g = circle.green;
    const uint32_t b = circle.blue;
    const uint32_t minusR = 0u - r;
    const uint32_t minusG = 0u - g;
    const uint32_t minusB = 0u - b;
    if (oldStart > oldEnd || start > end || start > oldEnd || end < oldStart) {
        if (oldStart <= oldEnd)
            AddToColumns(red, green, blue, oldStart, oldEnd, minusR, minusG, minusB);
        if (start <= end)
            AddToColumns(red, green, blue, start, end, r, g, b);
    } else {
        if (start < oldStart)
            AddToColumns(red, green, blue, start, oldStart - 1, r, g, b);
        else if (start > oldStart)
            AddToColumns(red, green, blue, oldStart, start - 1, minusR, minusG, minusB);
        if (end > oldEnd)
            AddToColumns(red, green, blue, oldEnd + 1, end, r, g, b);
        else if (end < oldEnd)
            AddToColumns(red, green, blue, end + 1, oldEnd, minusR, minusG, minusB);
    }
    circle.spanStart = start;
    circle.spanEnd = end;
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

    const size_t plane = static_cast<size_t>(width);
    if (scratch.sums.size() < 3 * plane)
        scratch.sums.resize(3 * plane);
    uint32_t* red = scratch.sums.data();
    uint32_t* green = red + plane;
    uint32_t* blue = green + plane;
    std::fill(red, red + 3 * plane, 0u);

    ActiveCircle* circles = scratch.circles;
    ActiveCircle** active = scratch.active;
    const int prepared = PrepareCircles(genome, width, height, circles);
    int next = 0;
    int activeCount = 0;

    uint64_t total = 0;
    for (int32_t py = 0; py < height; ++py) {
        while (next < prepared && circles[next].firstRow == py)
            active[activeCount++] = &circles[next++];
        for (int i = 0; i < activeCount;) {
            ActiveCircle& circle = *active[i];
            if (py > circle.lastRow) {
                MoveSpan(circle, 1, 0, red, green, blue);
                active[i] = active[--activeCount];
                continue;
            }
            const int64_t h = static_cast<int64_t>(HalfWidth(circle, py));
            const int64_t start = std::max<int64_t>(circle.x - h, 0);
            const int64_t end = std::min<int64_t>(circle.x + h, width - 1);
            if (start <= end)
                MoveSpan(circle, static_cast<int32_t>(start), static_cast<int32_t>(end), red, green, blue);
            else
                MoveSpan(circle, 1, 0, red, green, blue);
            ++i;
        }
        const size_t rowOffset = static_cast<size_t>(py) * RowBytes(target);
        total += finishRow(reinterpret_cast<const int32_t*>(red), reinterpret_cast<const int32_t*>(green),
                           reinterpret_cast<const int32_t*>(blue), target.pixels + rowOffset,
                           rendering.pixels + rowOffset, width);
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
    return RowPassTargetName();
}

int64_t ScoreGenome(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenomeOnPath(FitnessPath::Dispatched, genome, target, rendering);
}

int64_t ScoreCandidate(const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenome(candidate, target, rendering);
}
