/*
 * Approximates a picture by a sum of coloured circles, one step at a time, and can render such a
 * list at another size. A step searches for a place with several independent hill climbs, gives
 * the circle the mean colour still missing there, and keeps it only if the exact squared error
 * falls. Below the circle limit steps add circles; at the limit they take one out and try to fit
 * it better. Apply is the one place where a circle enters or leaves the state, and it keeps the
 * unclamped sums, the rendering, the residual prefix sums and both error totals in agreement.
 */
#include "evolution/fit_circles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "evolution/fitness_kernels.h"

namespace {

// Each prefix entry holds one running sum per channel and a fourth word that stays 0.
constexpr size_t kPrefixWords = 4;
// Radii beyond this are never tried; the table of span half widths grows with its square.
constexpr int32_t kLargestFitRadius = 2048;

bool FormatsFit(const CPixelImage& picture, const CPixelImage& target)
{
    return picture.width == target.width && picture.height == target.height && picture.bytesPerPixel == 3 &&
           target.bytesPerPixel == 3 && picture.pixels != nullptr && target.pixels != nullptr;
}

// Turns a sum in units of 1/256 into a channel value. The sum is unsigned so that it may wrap, and
// is read back as signed here: 70000 gives 273 and so 255, while a sum standing for -256 gives -1
// and so 0.
uint8_t ChannelValue(uint32_t sum)
{
    const int32_t shifted = static_cast<int32_t>(sum) >> 8;
    return static_cast<uint8_t>(shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted));
}

int32_t Absolute(int32_t value)
{
    return value < 0 ? -value : value;
}

// Every operation here can be undone, so two different inputs never give the same output. The
// chains of one step therefore start from different states.
uint64_t Mix(uint64_t value)
{
    value += 0x9E37'79B9'7F4A'7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D0'49BB'1331'11EBull;
    return value ^ (value >> 31);
}

// The draws of one chain of one step.
class CChainRandom {
public:
    // The state depends on seed, step and chain alone, not on the thread or on earlier draws. That
    // is what lets a restored run repeat the draws of the original one.
    CChainRandom(uint32_t seed, int64_t step, int chain)
        : state(Mix(Mix(Mix(seed) ^ static_cast<uint64_t>(step)) ^ static_cast<uint64_t>(chain)))
    {}
    uint32_t Next()
    {
        state += 0x9E37'79B9'7F4A'7C15ull;
        uint64_t value = state;
        value = (value ^ (value >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
        value = (value ^ (value >> 27)) * 0x94D0'49BB'1331'11EBull;
        return static_cast<uint32_t>((value ^ (value >> 31)) >> 32);
    }
    // Uniform in [0, count) for count >= 1.
    int32_t Below(int32_t count)
    {
        // The high half of the 64-bit product scales the draw without a division: a draw of 2^31
        // with count 10 gives 5. As a draw is below 2^32, the result stays below count.
        return static_cast<int32_t>((static_cast<uint64_t>(Next()) * static_cast<uint64_t>(count)) >> 32);
    }

private:
    uint64_t state;
};

}  // namespace

// Draws the circles on black and returns the score against target: for each pixel the three
// absolute channel differences are added and the sum is squared, so differences of 3, 4 and 5
// count 144. If the sizes or formats do not fit, it returns 0 and leaves rendering untouched.
int64_t RenderCircles(const Circle* circles, size_t count, const CPixelImage& target, CPixelImage& rendering)
{
    if (target.width <= 0 || target.height <= 0 || !FormatsFit(rendering, target))
        return 0;
    const int32_t width = target.width;
    const int32_t height = target.height;
    // Row by row, so that memory stays that of one row however large the picture (a scaled output): the
    // circles in order of their first row enter a list of those that reach the row, each adds its colour
    // at its span's first column and takes it off after its last one, and a running sum gives the pixels.
    struct Reach {
        int32_t firstRow;
        int32_t lastRow;
        size_t index;
    };
    std::vector<Reach> reaches;
    for (size_t i = 0; i < count; ++i) {
        const Circle& circle = circles[i];
        if (circle.radius <= 0)
            continue;
        // A circle reaches radius - 1 rows to either side of its centre: y = 2 with radius 5
        // covers rows -2 to 6, cut to 0 to 6. The 64-bit arithmetic keeps extreme centres and
        // radii from overflowing.
        const int64_t firstRow = std::max<int64_t>(0, static_cast<int64_t>(circle.y) - circle.radius + 1);
        const int64_t lastRow = std::min<int64_t>(height - 1, static_cast<int64_t>(circle.y) + circle.radius - 1);
        if (firstRow <= lastRow)
            reaches.push_back({static_cast<int32_t>(firstRow), static_cast<int32_t>(lastRow), i});
    }
    // The loop below takes circles only from the front of this list, so they must be ordered by
    // first row. Order among circles of one row does not affect the pixels, because colours are
    // simply added.
    std::stable_sort(reaches.begin(), reaches.end(),
                     [](const Reach& a, const Reach& b) { return a.firstRow < b.firstRow; });
    std::vector<Reach> active;
    // One entry more than the row has pixels, because a span that runs to the right edge ends at
    // column width and takes its colour off there.
    std::vector<uint32_t> differences(3 * (static_cast<size_t>(width) + 1));
    size_t entering = 0;
    int64_t total = 0;
    for (int32_t row = 0; row < height; ++row) {
        while (entering < reaches.size() && reaches[entering].firstRow == row)
            active.push_back(reaches[entering++]);
        std::fill(differences.begin(), differences.end(), 0u);
        size_t kept = 0;
        for (const Reach& reach : active) {
            if (reach.lastRow < row)
                continue;
            // The list is compacted while it is read; kept never passes the entry being read, so
            // nothing unread is overwritten. A circle whose span is empty in this row stays
            // listed, since a wider row of it may still reach the picture.
            active[kept++] = reach;
            const Circle& circle = circles[reach.index];
            int32_t span[2];
            ComputeSpansPortable(circle.x, circle.radius, static_cast<int64_t>(row) - circle.y, 1, width, span);
            if (span[0] >= span[1])
                continue;
            const uint32_t colour[3] = {static_cast<uint32_t>(circle.red), static_cast<uint32_t>(circle.green),
                                        static_cast<uint32_t>(circle.blue)};
            for (int c = 0; c < 3; ++c) {
                differences[3 * static_cast<size_t>(span[0]) + c] += colour[c];
                differences[3 * static_cast<size_t>(span[1]) + c] -= colour[c];
            }
        }
        active.resize(kept);
        const size_t offset = 3 * static_cast<size_t>(row) * static_cast<size_t>(width);
        const uint8_t* in = target.pixels + offset;
        uint8_t* out = rendering.pixels + offset;
        uint32_t sum[3] = {0, 0, 0};
        for (size_t column = 0; column < static_cast<size_t>(width); ++column) {
            int32_t error = 0;
            for (int c = 0; c < 3; ++c) {
                sum[c] += differences[3 * column + c];
                const uint8_t value = ChannelValue(sum[c]);
                out[3 * column + c] = value;
                error += Absolute(static_cast<int32_t>(value) - in[3 * column + c]);
            }
            total += static_cast<int64_t>(error) * error;
        }
    }
    return total;
}

int32_t FitCentreMargin(int32_t side)
{
    // A side of 100 gives a margin of 12, so centres from -12 to 111 are allowed.
    return side / 8;
}

// Tells whether a circle lies within the limits of the search, which Restore demands before it
// applies one. The radius limit also guards the half width table, which has no entry beyond it.
bool FitCanMake(const Circle& circle, int32_t width, int32_t height)
{
    // Colours are whole channel steps times 256: 512 passes, 300 does not. RefineColour depends on
    // this, since only then does shifting a sum right by 8 lose nothing.
    const auto wholeSteps = [](int32_t colour) {
        return colour % 256 == 0 && colour >= -255 * 256 && colour <= 255 * 256;
    };
    const auto onSide = [](int32_t centre, int32_t side) {
        return centre >= -FitCentreMargin(side) && centre < side + FitCentreMargin(side);
    };
    return onSide(circle.x, width) && onSide(circle.y, height) && circle.radius >= 1 &&
           circle.radius <= FitLargestRadius(width, height) && wholeSteps(circle.red) && wholeSteps(circle.green) &&
           wholeSteps(circle.blue);
}

int32_t FitLargestRadius(int32_t width, int32_t height)
{
    // The constructor builds the half width table up to exactly this radius, so anything that
    // raises a circle's radius has to stop here.
    return std::min(std::max(width, height), kLargestFitRadius);
}

// Adds the square of each channel difference separately, unlike the score, which squares the sum
// of a pixel's three differences. CCircleFit keeps this same measure up to date in squaredError
// without a full pass.
int64_t SquaredChannelError(const CPixelImage& picture, const CPixelImage& target)
{
    if (!FormatsFit(picture, target))
        return 0;
    int64_t total = 0;
    const size_t bytes = picture.PixelByteCount();
    for (size_t i = 0; i < bytes; ++i) {
        const int32_t difference = static_cast<int32_t>(picture.pixels[i]) - target.pixels[i];
        total += difference * difference;
    }
    return total;
}

// Copies the source pixels, so the picture need not outlive this object. The source must have 3
// bytes per pixel, because all offsets into target, sums and the rendering are counted that way.
CCircleFit::CCircleFit(const CPixelImage& source, const FitSettings& settings)
    : width(source.width),
      height(source.height),
      settings(settings),
      target(source.pixels, source.pixels + source.PixelByteCount()),
      sums(source.PixelByteCount(), 0),
      rendering(std::make_unique<CPixelImage>(source.width, source.height, Rgb, false)),
      prefix(static_cast<size_t>(source.height) * (static_cast<size_t>(source.width) + 1) * kPrefixWords, 0),
      maxRadius(FitLargestRadius(source.width, source.height)),
      workers(std::make_unique<CFitWorkers>(std::clamp(settings.threads, 1, 64)))
{
    // The spans of the evaluation itself: a circle centred at column r of a row 2 r + 1 wide is never
    // clipped, so its start gives the half width.
    halfWidthStart.assign(static_cast<size_t>(maxRadius) + 1, 0);
    std::vector<int32_t> spans;
    for (int32_t radius = 1; radius <= maxRadius; ++radius) {
        // Radius r owns r entries, one for each row distance 0 to r - 1, so radius 3 starts at
        // entry 1 + 2 = 3. One half of the circle is enough, as readers look up the absolute
        // distance. If a span starts at column 1 for radius 3, the half width is 2 and the row
        // covers x - 2 to x + 2.
        halfWidthStart[static_cast<size_t>(radius)] = static_cast<int32_t>(halfWidths.size());
        spans.resize(2 * static_cast<size_t>(radius));
        ComputeSpansPortable(radius, radius, 0, radius, 2 * radius + 1, spans.data());
        for (int32_t dy = 0; dy < radius; ++dy)
            halfWidths.push_back(static_cast<int16_t>(radius - spans[2 * static_cast<size_t>(dy)]));
    }
    Reset();
}

CCircleFit::~CCircleFit() = default;

// Goes back to no circles: the rendering is black, so the residual, target minus rendering, is the
// target itself, and both error totals are those of a black picture. candidatesScored keeps
// counting.
void CCircleFit::Reset()
{
    circles.clear();
    steps = 0;
    refitCursor = 0;
    std::fill(sums.begin(), sums.end(), 0u);
    std::memset(rendering->pixels, 0, rendering->PixelByteCount());
    score = 0;
    squaredError = 0;
    for (int32_t row = 0; row < height; ++row) {
        int32_t* line = prefix.data() + static_cast<size_t>(row) * (static_cast<size_t>(width) + 1) * kPrefixWords;
        const uint8_t* in = target.data() + 3 * static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int c = 0; c < 4; ++c)
            line[c] = 0;
        for (int32_t column = 0; column < width; ++column) {
            int32_t error = 0;
            for (int c = 0; c < 3; ++c) {
                const int32_t value = in[3 * static_cast<size_t>(column) + c];
                // Entry n holds the residual sum of the columns before n. Residuals 10, 20 and 30
                // give 0, 10, 30 and 60, so the span from column 1 up to but not including 3 is 60
                // - 10 = 50.
                line[kPrefixWords * (static_cast<size_t>(column) + 1) + c] =
                    line[kPrefixWords * static_cast<size_t>(column) + c] + value;
                squaredError += static_cast<int64_t>(value) * value;
                error += value;
            }
            line[kPrefixWords * (static_cast<size_t>(column) + 1) + 3] = 0;
            score += static_cast<int64_t>(error) * error;
        }
    }
}

// Rebuilds the state by applying the circles again instead of trusting stored totals. Their order
// of arrival does not matter to the sums, so a list changed by many refits leads to the same
// pixels and errors. All checks come before Reset, so a refusal leaves the current fit as it was.
// A step adds at most one circle, hence steps may not be fewer than circles.
bool CCircleFit::Restore(const std::vector<Circle>& restored, int64_t restoredSteps, size_t restoredCursor)
{
    if (restoredSteps < static_cast<int64_t>(restored.size()) ||
        (settings.circleLimit != 0 && restored.size() > settings.circleLimit) ||
        (restoredCursor != 0 && restoredCursor >= restored.size()))
        return false;
    for (const Circle& circle : restored)
        if (!FitCanMake(circle, width, height))
            return false;
    Reset();
    for (const Circle& circle : restored) {
        Apply(circle, 1);
        circles.push_back(circle);
    }
    // The step number feeds the random draws and the cursor picks the next circle to refit, so
    // both are needed for the run to continue as it would have.
    steps = restoredSteps;
    refitCursor = restoredCursor;
    return true;
}

// Estimates how much the squared error falls if the mean residual under the circle is added,
// leaving out clamping and rounding: the squared residual sum divided by the pixel count. Two
// pixels with red residuals 10 and 20 give 30 * 30 / 2 = 450, and indeed the error drops from 500
// to 50. Prefix sums make the cost depend on the number of rows, not on the area.
double CCircleFit::CandidateGain(int32_t x, int32_t y, int32_t radius) const
{
    const int32_t firstRow = std::max(0, y - radius + 1);
    const int32_t lastRow = std::min(height - 1, y + radius - 1);
    const int16_t* half = halfWidths.data() + halfWidthStart[static_cast<size_t>(radius)];
    const size_t rowWords = (static_cast<size_t>(width) + 1) * kPrefixWords;
    const int32_t* line = prefix.data() + static_cast<size_t>(firstRow) * rowWords;
    int64_t count = 0;
    int64_t sum0 = 0;
    int64_t sum1 = 0;
    int64_t sum2 = 0;
    for (int32_t row = firstRow; row <= lastRow; ++row, line += rowWords) {
        const int32_t h = half[Absolute(row - y)];
        const int32_t start = std::max(0, x - h);
        const int32_t stop = std::min(width, x + h + 1);
        if (start >= stop)
            continue;
        const int32_t* a = line + kPrefixWords * static_cast<size_t>(start);
        const int32_t* b = line + kPrefixWords * static_cast<size_t>(stop);
        count += stop - start;
        sum0 += b[0] - a[0];
        sum1 += b[1] - a[1];
        sum2 += b[2] - a[2];
    }
    const double squares = static_cast<double>(sum0) * static_cast<double>(sum0) +
                           static_cast<double>(sum1) * static_cast<double>(sum1) +
                           static_cast<double>(sum2) * static_cast<double>(sum2);
    // A circle that misses the picture altogether covers no pixel and gains nothing.
    return count == 0 ? 0.0 : squares / static_cast<double>(count);
}

// One hill climb. It starts from the best of its random circles, or for chain 0 of a refit from
// the given circle, and then tries small changes. It only reads the shared state, so chains can
// run at the same time as long as nobody calls Apply. The order of the draws is part of the
// result: changing it changes what a seed produces.
CCircleFit::Found CCircleFit::RunChain(int chain, const Found* start) const
{
    CChainRandom random(settings.seed, steps, chain);
    // Centres off the picture only where circles are few: unbounded runs on the demo's picture then
    // stalled after about 15 s (16,500 circles and RMSE 6.3 after 60 s against 20,000 to 28,000 and 3.6
    // to 5.1 without them).
    const bool offPicture = settings.circleLimit != 0;
    const int32_t marginX = offPicture ? FitCentreMargin(width) : 0;
    const int32_t marginY = offPicture ? FitCentreMargin(height) : 0;
    Found best;
    // Gains are never negative, so the first random candidate always replaces this placeholder.
    best.gain = -1;
    if (start != nullptr && chain == 0) {
        best = *start;
        // The caller passes no useful gain, and the later comparisons need one measured on the
        // present residual.
        best.gain = CandidateGain(best.x, best.y, best.radius);
    } else {
        // Random radii go up to half the longer side, while the climb may go on to maxRadius. The
        // lower bound of 1 serves a picture of one pixel, where the half would be 0 and Below
        // needs at least 1.
        const int32_t radiusRange = std::max(1, std::max(width, height) / 2);
        for (int i = 0; i < settings.randomCandidates; ++i) {
            Found next;
            // With width 80 and margin 10 this draws 0 to 99 and shifts it to -10 to 89, the same
            // range the climb clamps to.
            next.x = random.Below(width + 2 * marginX) - marginX;
            next.y = random.Below(height + 2 * marginY) - marginY;
            next.radius = 1 + random.Below(radiusRange);
            next.gain = CandidateGain(next.x, next.y, next.radius);
            if (next.gain > best.gain)
                best = next;
        }
    }
    for (int attempt = 0; attempt < settings.climbAttempts; ++attempt) {
        Found next = best;
        // Mostly small moves that settle an edge, sometimes one on the scale of the circle itself.
        const int32_t reach = random.Below(2) == 0 ? 4 : std::max(4, best.radius / 2 + 1);
        // For radius 40 the larger reach is 21, so the move is 1 to 21; up to radius 7 both
        // choices of reach are 4.
        const int32_t step = 1 + random.Below(reach);
        const int32_t signedStep = random.Below(2) == 0 ? step : -step;
        switch (random.Below(3)) {
            case 0:
                next.x = std::clamp(next.x + signedStep, -marginX, width - 1 + marginX);
                break;
            case 1:
                next.y = std::clamp(next.y + signedStep, -marginY, height - 1 + marginY);
                break;
            default:
                next.radius = std::clamp(next.radius + signedStep, 1, maxRadius);
                break;
        }
        next.gain = CandidateGain(next.x, next.y, next.radius);
        if (next.gain > best.gain)
            best = next;
    }
    return best;
}

// Runs all chains and returns the best find. settings.chains must be at least 1, as the first
// result is read unconditionally.
CCircleFit::Found CCircleFit::Search(const Found* start)
{
    // All slots are made before the workers start. Each chain then writes only its own slot, so no
    // lock is needed and the vector never moves under them.
    chainResults.assign(static_cast<size_t>(settings.chains), Found{});
    workers->Run(settings.chains,
                 [this, start](int chain, int) { chainResults[static_cast<size_t>(chain)] = RunChain(chain, start); });
    const int64_t perChain = settings.randomCandidates + settings.climbAttempts;
    candidatesScored += perChain * settings.chains;
    // In chain order, the first of equal gains winning: the same result however the chains were shared.
    Found best = chainResults[0];
    for (const Found& found : chainResults)
        if (found.gain > best.gain)
            best = found;
    return best;
}

// Calls visit with each row the circle covers and its columns from start up to but not including
// stop, cut to the picture: centre 2 with half width 5 gives 0 to 8. CandidateGain walks the same
// spans in a loop of its own, so a change to the shape or the clipping belongs in both.
template <typename Visit>
void CCircleFit::ForEachSpan(int32_t x, int32_t y, int32_t radius, Visit&& visit) const
{
    const int32_t firstRow = std::max(0, y - radius + 1);
    const int32_t lastRow = std::min(height - 1, y + radius - 1);
    const int16_t* half = halfWidths.data() + halfWidthStart[static_cast<size_t>(radius)];
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        const int32_t h = half[Absolute(row - y)];
        const int32_t start = std::max(0, x - h);
        const int32_t stop = std::min(width, x + h + 1);
        if (start < stop)
            visit(row, start, stop);
    }
}

Circle CCircleFit::SolveColour(const Found& found) const
{
    const size_t rowWords = (static_cast<size_t>(width) + 1) * kPrefixWords;
    int64_t count = 0;
    int64_t sum[3] = {0, 0, 0};
    ForEachSpan(found.x, found.y, found.radius, [&](int32_t row, int32_t start, int32_t stop) {
        const int32_t* line = prefix.data() + static_cast<size_t>(row) * rowWords;
        count += stop - start;
        for (int c = 0; c < 3; ++c)
            sum[c] += line[kPrefixWords * static_cast<size_t>(stop) + c] -
                      line[kPrefixWords * static_cast<size_t>(start) + c];
    });
    int32_t colour[3];
    for (int c = 0; c < 3; ++c) {
        const double mean = count == 0 ? 0.0 : static_cast<double>(sum[c]) / static_cast<double>(count);
        // Rounded to a whole channel step before scaling: a mean of -12.4 becomes -12 and is
        // stored as -3072. Negative colours are normal and darken what lies below.
        colour[c] = 256 * static_cast<int32_t>(std::clamp(std::lround(mean), -255l, 255l));
    }
    return {found.x, found.y, found.radius, colour[0], colour[1], colour[2]};
}

// Must run while the circle being refitted is out of the state, because sums has to hold the other
// circles only.
Circle CCircleFit::RefineColour(const Circle& solved)
{
    // Under the circle, each channel's value is clamp(u + k) for its pixel's own u, the sum shifted: the
    // clamps make the mean a guess, which a descent on the exact error of each channel corrects.
    covered.clear();
    // Gathers, for each covered pixel, three pairs in channel order: the value without the circle,
    // not clamped, and the target value. The cost below then steps through them by 3.
    ForEachSpan(solved.x, solved.y, solved.radius, [&](int32_t row, int32_t start, int32_t stop) {
        const size_t first = 3 * (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(start));
        for (size_t i = first; i < first + 3 * static_cast<size_t>(stop - start); ++i)
            covered.push_back({static_cast<int32_t>(sums[i]) >> 8, target[i]});
    });
    Circle refined = solved;
    int32_t* fields[3] = {&refined.red, &refined.green, &refined.blue};
    for (int c = 0; c < 3; ++c) {
        const auto cost = [this, c](int32_t k) {
            int64_t total = 0;
            for (size_t i = static_cast<size_t>(c); i < covered.size(); i += 3) {
                const int32_t value = std::clamp(covered[i].first + k, 0, 255);
                const int32_t difference = covered[i].second - value;
                total += difference * difference;
            }
            return total;
        };
        int32_t best = *fields[c] / 256;
        int64_t bestCost = cost(best);
        // Tries steps of 64, 32 and so on down to 1, repeating each until neither side improves.
        // For one black pixel with target 80 and a start of 10, the path is 74, 82, 80. A move
        // needs a strictly lower cost, so the loop must end.
        for (int32_t step = 64; step >= 1; step /= 2) {
            for (bool moved = true; moved;) {
                moved = false;
                // Both values are computed before the first is tried, so the second still counts
                // from the old best even if the first was accepted.
                for (int32_t next : {best - step, best + step}) {
                    if (next < -255 || next > 255)
                        continue;
                    const int64_t nextCost = cost(next);
                    if (nextCost < bestCost) {
                        best = next;
                        bestCost = nextCost;
                        moved = true;
                    }
                }
            }
        }
        *fields[c] = 256 * best;
    }
    return refined;
}

// Works out the exact change of both error totals if the circle were added (sign 1) or taken out
// (sign -1), clamps included, and alters nothing. Negative means better: a pixel whose channels
// were each off by 10 and become exact changes squaredError by -300 and score by -900.
CCircleFit::ExactChange CCircleFit::ChangeOf(const Circle& circle, int32_t sign) const
{
    ExactChange change = {0, 0};
    const uint32_t colour[3] = {static_cast<uint32_t>(sign * circle.red), static_cast<uint32_t>(sign * circle.green),
                                static_cast<uint32_t>(sign * circle.blue)};
    ForEachSpan(circle.x, circle.y, circle.radius, [&](int32_t row, int32_t start, int32_t stop) {
        const size_t first = 3 * (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(start));
        const uint8_t* in = target.data() + first;
        const uint8_t* now = rendering->pixels + first;
        const uint32_t* sum = sums.data() + first;
        for (int32_t column = start; column < stop; ++column, in += 3, now += 3, sum += 3) {
            int32_t before = 0;
            int32_t after = 0;
            for (int c = 0; c < 3; ++c) {
                const int32_t old = static_cast<int32_t>(in[c]) - now[c];
                const int32_t fresh = static_cast<int32_t>(in[c]) - ChannelValue(sum[c] + colour[c]);
                change.squaredError += fresh * fresh - old * old;
                before += Absolute(old);
                after += Absolute(fresh);
            }
            change.score += static_cast<int64_t>(after) * after - static_cast<int64_t>(before) * before;
        }
    });
    return change;
}

void CCircleFit::Apply(const Circle& circle, int32_t sign)
{
    // This has to precede the loop below, which overwrites the sums and the rendering it compares
    // with.
    const ExactChange change = ChangeOf(circle, sign);
    score += change.score;
    squaredError += change.squaredError;
    const uint32_t colour[3] = {static_cast<uint32_t>(sign * circle.red), static_cast<uint32_t>(sign * circle.green),
                                static_cast<uint32_t>(sign * circle.blue)};
    const size_t rowWords = (static_cast<size_t>(width) + 1) * kPrefixWords;
    ForEachSpan(circle.x, circle.y, circle.radius, [&](int32_t row, int32_t start, int32_t stop) {
        const size_t rowFirst = 3 * static_cast<size_t>(row) * static_cast<size_t>(width);
        for (size_t i = rowFirst + 3 * static_cast<size_t>(start); i < rowFirst + 3 * static_cast<size_t>(stop);
             i += 3) {
            for (int c = 0; c < 3; ++c) {
                // The sums are never clamped, which makes taking a circle out exact: 200 plus 100
                // shows as 255, and without the 100 it is 200 again.
                sums[i + c] += colour[c];
                rendering->pixels[i + c] = ChannelValue(sums[i + c]);
            }
        }
        int32_t* line = prefix.data() + static_cast<size_t>(row) * rowWords;
        // Runs on to the end of the row, not just to stop, since every prefix entry right of the
        // span includes the changed pixels. The entry at start covers only columns before the span
        // and remains valid.
        for (int32_t column = start; column < width; ++column) {
            const size_t i = rowFirst + 3 * static_cast<size_t>(column);
            for (int c = 0; c < 3; ++c)
                line[kPrefixWords * (static_cast<size_t>(column) + 1) + c] =
                    line[kPrefixWords * static_cast<size_t>(column) + c] + static_cast<int32_t>(target[i + c]) -
                    rendering->pixels[i + c];
        }
    });
}

bool CCircleFit::Step()
{
    const bool changed = settings.circleLimit == 0 || circles.size() < settings.circleLimit ? TryAdd() : TryRefit();
    // Counts failed steps too. Otherwise a failed add would leave both state and step number
    // unchanged, and the next step would repeat the same search with the same draws.
    ++steps;
    return changed;
}

bool CCircleFit::TryAdd()
{
    const Found found = Search(nullptr);
    if (found.gain <= 0)
        return false;
    const Circle circle = SolveColour(found);
    // A mean that rounds to 0 in all channels would use up a circle without changing a pixel.
    if (circle.red == 0 && circle.green == 0 && circle.blue == 0)
        return false;
    // The gain was an estimate without clamps. This exact test ensures that every added circle
    // lowers the squared error; the score is not tested.
    if (ChangeOf(circle, 1).squaredError >= 0)
        return false;
    Apply(circle, 1);
    circles.push_back(circle);
    return true;
}

// Takes the circles in turn, removes one, searches for a better one and puts back either the new
// or the old. Every way out after the removal must apply exactly one of them, or circles and the
// sums would disagree.
bool CCircleFit::TryRefit()
{
    if (circles.empty())
        return false;
    const size_t index = refitCursor % circles.size();
    // Moves on even if this refit fails, so a circle that is already well placed does not hold up
    // the others.
    refitCursor = (index + 1) % circles.size();
    const Circle old = circles[index];
    Apply(old, -1);
    // Measured with the circle removed, the same base on which the fresh one is judged. If the old
    // circle brings -500, a fresh one at -520 replaces it, and one at -500 does not.
    const ExactChange oldChange = ChangeOf(old, 1);
    const Found start = {old.x, old.y, old.radius, 0};
    const Found found = Search(&start);
    // The clamps let a few circles that each stand for much of the picture gain from overshooting,
    // which the mean leaves out: the colour is refined on the exact error. (Refined colours while
    // circles are still being added left hidden overshoot that later circles could not undo.)
    const Circle fresh = RefineColour(SolveColour(found));
    if (ChangeOf(fresh, 1).squaredError < oldChange.squaredError) {
        Apply(fresh, 1);
        circles[index] = fresh;
        return true;
    }
    // Brings back the sums, rendering, prefix sums and error totals exactly as they were before
    // the removal.
    Apply(old, 1);
    return false;
}
