// Hand-checked renderings and scores, which hold for the reference and for every fast path.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "fitness_cases.h"

namespace {

using fitness_cases::EvaluationTest;
using ScoreTest = EvaluationTest;

// Fills the genome from its first circle on. The rest stay zero, and a circle of radius 0 covers
// no pixel, so only the listed circles can show in the rendering. The index is not checked, so the
// list must hold at most kCircleCount circles.
Genome MakeGenome(std::initializer_list<Circle> circles)
{
    Genome genome = {};
    int index = 0;
    for (const Circle& circle : circles)
        genome.circles[index++] = circle;
    return genome;
}

// A rendering filled with a marker value, so that every pixel the evaluation misses shows.
void FillImage(CPixelImage& image, uint8_t value)
{
    // Only the pixel bytes are set; the spare byte after them is left to the test that checks it.
    std::memset(image.pixels, value, image.PixelByteCount());
}

// Byte 0 of each pixel as '#' (255), '.' (0) or '?' (anything else), one string per row.
std::vector<std::string> RedMask(const CPixelImage& image)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < image.width; ++x) {
            // The index takes three bytes per pixel and no padding between rows, so the mask suits
            // Rgb images only. The marker 0x5a is neither 0 nor 255 and shows as '?', which no
            // expected mask contains.
            const uint8_t red = image.pixels[(y * image.width + x) * 3];
            row += red == 255 ? '#' : red == 0 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// The sum is shifted right by 8 bits: 65,536 gives 256, one more than a byte holds, and the clamp
// makes it 255.
constexpr int32_t kFull = 65'536;  // one circle of this colour renders 255

TEST_P(ScoreTest, CircleCoversPixelsStrictlyInsideItsRadius)
{
    CPixelImage target(16, 16, Rgb, false);
    CPixelImage rendering(16, 16, Rgb, false);
    FillImage(target, 0);
    FillImage(rendering, 0x5a);
    const Genome genome = MakeGenome({{10, 10, 5, kFull, 0, 0}});
    // (14, 10) is covered; (15, 10) and (14, 14) lie at distance^2 25 and 32, not below 25.
    const std::vector<std::string> expected = {
        "................", "................", "................", "................",
        "................", "................", "........#####...", ".......#######..",
        "......#########.", "......#########.", "......#########.", "......#########.",
        "......#########.", ".......#######..", "........#####...", "................",
    };
    // The rows hold 5 + 7 + 5 * 9 + 7 + 5 = 69 covered pixels, each 255 away from the black target
    // in red alone. Pixels outside the circle render black and add nothing.
    EXPECT_EQ(Score(genome, target, rendering), 69 * 255 * 255);
    EXPECT_EQ(RedMask(rendering), expected);
}

TEST_P(ScoreTest, RadiusEdges)
{
    struct Row {
        const char* name;
        Circle circle;
        std::vector<std::string> expected;
    };
    // For the centre left of the image, pixel (1, 0) lies at 16 + 4 = 20, below 25, while column 2
    // starts at 25 and stays out. For the centre below it, row 3 lies 3 away, which leaves dx^2 <
    // 7 and so columns 2 to 5; row 2 is already 4 away. In the far corner case both differences at
    // pixel (0, 0) are 2^31, which no int32_t holds, and their squares add up to 2^63, one more
    // than the largest int64_t.
    const Row rows[] = {
        {"radius 1 covers only its centre", {2, 1, 1, kFull, 0, 0}, {"......", "..#...", "......", "......"}},
        {"radius 0 covers nothing", {2, 1, 0, kFull, 0, 0}, {"......", "......", "......", "......"}},
        {"negative radius covers nothing", {2, 1, -7, kFull, 0, 0}, {"......", "......", "......", "......"}},
        {"centre left of the image", {-3, 2, 5, kFull, 0, 0}, {"##....", "##....", "##....", "##...."}},
        {"centre below the image", {4, 6, 4, kFull, 0, 0}, {"......", "......", "......", "..####"}},
        // At the 32-bit limits the strict test still decides exactly: pixel (0, y) lies at distance
        // radius (or more), pixel (1, 0) and (1, 1) just inside.
        {"huge radius at the right edge of the range",
         {INT32_MAX, 0, INT32_MAX, kFull, 0, 0},
         {".#####", ".#####", ".#####", ".#####"}},
        {"huge radius at the far corner",
         {INT32_MIN, INT32_MIN, INT32_MAX, kFull, 0, 0},
         {"......", "......", "......", "......"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPixelImage target(6, 4, Rgb, false);
        CPixelImage rendering(6, 4, Rgb, false);
        FillImage(target, 0);
        // With the marker in place, a circle that covers nothing must still give written black
        // pixels; a rendering left alone would show '?' and fail.
        FillImage(rendering, 0x5a);
        // The score is ignored here, as the mask alone decides these cases.
        Score(MakeGenome({row.circle}), target, rendering);
        EXPECT_EQ(RedMask(rendering), row.expected);
    }
}

TEST_P(ScoreTest, ChannelSumsAreShiftedAndClamped)
{
    struct Row {
        const char* name;
        std::vector<Circle> circles;  // all cover the single pixel
        uint8_t expected[3];
    };
    // The circles' colours are added first, then the sum is shifted right by 8 and clamped to 0 to
    // 255. So 40,000 - 30,000 = 10,000 gives 39, since 39 * 256 = 9,984. INT32_MAX + 1 wraps to
    // INT32_MIN and clamps to 0, and INT32_MIN twice wraps to 0, which leaves 2,560 and renders
    // 10. Clamping after each circle, or adding with saturation, would break these rows.
    const Row rows[] = {
        {"half intensity", {{0, 0, 1, 32'768, 0, 0}}, {128, 0, 0}},
        {"two overlapping halves clamp", {{0, 0, 1, 32'768, 0, 0}, {0, 0, 2, 32'768, 0, 0}}, {255, 0, 0}},
        {"just below full", {{0, 0, 1, 65'535, 0, 0}}, {255, 0, 0}},
        {"below one step", {{0, 0, 1, 255, 0, 0}}, {0, 0, 0}},
        {"exactly one step", {{0, 0, 1, 256, 0, 0}}, {1, 0, 0}},
        {"minus one floors to zero", {{0, 0, 1, -1, 0, 0}}, {0, 0, 0}},
        {"negative sum", {{0, 0, 1, -65'536, 0, 0}}, {0, 0, 0}},
        {"negative circle cancels a positive one", {{0, 0, 1, 40'000, 0, 0}, {0, 0, 1, -30'000, 0, 0}}, {39, 0, 0}},
        {"each colour goes to its own byte", {{0, 0, 1, 512, 1'024, 2'048}}, {2, 4, 8}},
        // Far beyond the mutation's clamps the sums wrap as 32-bit two's complement.
        {"sum wraps to negative", {{0, 0, 1, INT32_MAX, 0, 0}, {0, 0, 1, 1, 0, 0}}, {0, 0, 0}},
        {"sum wraps back to positive",
         {{0, 0, 1, INT32_MIN, 0, 0}, {0, 0, 1, INT32_MIN, 0, 0}, {0, 0, 1, 2'560, 0, 0}},
         {10, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Genome genome = {};
        for (size_t i = 0; i < row.circles.size(); ++i)
            genome.circles[i] = row.circles[i];
        CPixelImage target(1, 1, Rgb, false);
        CPixelImage rendering(1, 1, Rgb, false);
        FillImage(target, 0);
        FillImage(rendering, 0x5a);
        const int64_t score = Score(genome, target, rendering);
        EXPECT_EQ(rendering.pixels[0], row.expected[0]);
        EXPECT_EQ(rendering.pixels[1], row.expected[1]);
        EXPECT_EQ(rendering.pixels[2], row.expected[2]);
        // Against a black target the error is the plain sum of the three bytes: (2, 4, 8) gives 14
        // and a score of 196.
        const int64_t error = row.expected[0] + row.expected[1] + row.expected[2];
        EXPECT_EQ(score, error * error);
    }
}

TEST_P(ScoreTest, ErrorIsTheSquaredSumOfChannelDistances)
{
    // Rendering (13, 0, 40) against target (10, 20, 30): 3 + 20 + 10 = 33.
    CPixelImage target(1, 1, Rgb, false);
    CPixelImage rendering(1, 1, Rgb, false);
    target.pixels[0] = 10;
    target.pixels[1] = 20;
    target.pixels[2] = 30;
    // The distances are made positive, added and only then squared. Signed differences would
    // cancel to 3 - 20 + 10 = -7 and give 49, and squaring each channel by itself would give 9 +
    // 400 + 100 = 509, so 1,089 tells the three formulas apart.
    EXPECT_EQ(Score(MakeGenome({{0, 0, 1, 13 * 256, 0, 40 * 256}}), target, rendering), 33 * 33);
}

TEST_P(ScoreTest, AllZeroGenomeRendersBlackAndScoresTheTargetSums)
{
    CPixelImage target(5, 3, Rgb, false);
    CPixelImage rendering(5, 3, Rgb, false);
    int64_t expected = 0;
    // The 15 pixels are the whole 5 x 3 image. The largest values, at pixel 14, are 238 and 196,
    // so no cast wraps; its sum is 238 + 185 + 196 = 619.
    for (int32_t pixel = 0; pixel < 15; ++pixel) {
        uint8_t* t = target.pixels + pixel * 3;
        t[0] = static_cast<uint8_t>(pixel * 17);
        t[1] = static_cast<uint8_t>(255 - pixel * 5);
        t[2] = static_cast<uint8_t>(pixel * pixel);
        const int64_t sum = t[0] + t[1] + t[2];
        expected += sum * sum;
    }
    FillImage(rendering, 0x5a);
    EXPECT_EQ(Score(Genome{}, target, rendering), expected);
    // The mask reads red alone; the loop after it covers green and blue as well.
    EXPECT_EQ(RedMask(rendering), std::vector<std::string>(3, "....."));
    for (size_t i = 0; i < rendering.PixelByteCount(); ++i)
        ASSERT_EQ(rendering.pixels[i], 0) << "byte " << i;
}

TEST_P(ScoreTest, RenderingEqualToTargetScoresZero)
{
    const Genome genome = MakeGenome({{3, 2, 4, 30'000, 9'000, -500},
                                      {8, 1, 3, 20'000, 40'000, 60'000},
                                      {-2, 7, 6, -10'000, 25'000, 12'345},
                                      {5, 5, 2, 65'536, -65'536, 300}});
    CPixelImage target(11, 7, Rgb, false);
    CPixelImage rendering(11, 7, Rgb, false);
    FillImage(target, 0);
    const int64_t first = Score(genome, target, rendering);
    // A black rendering would also match a black target, so a positive first score proves that the
    // circles drew something before the comparison below relies on it.
    EXPECT_GT(first, 0);
    std::memcpy(target.pixels, rendering.pixels, target.PixelByteCount());
    // The marker wipes out the first result, so the second call has to render every byte again to
    // match the target.
    FillImage(rendering, 0x5a);
    EXPECT_EQ(Score(genome, target, rendering), 0);
    EXPECT_EQ(std::memcmp(target.pixels, rendering.pixels, target.PixelByteCount()), 0);
}

TEST_P(ScoreTest, ImagesThatDoNotFitScoreZeroAndStayUntouched)
{
    // Nothing is written: every byte of the rendering's buffer, the spare one after the pixels included,
    // keeps its marker.
    const Genome genome = MakeGenome({{1, 1, 50, kFull, kFull, kFull}});
    struct Row {
        const char* name;
        int32_t targetWidth, targetHeight;
        ImageType targetType;
        int32_t renderingWidth, renderingHeight;
        ImageType renderingType;
    };
    const Row rows[] = {
        {"no rows", 4, 0, Rgb, 4, 0, Rgb},
        {"no columns", 0, 4, Rgb, 0, 4, Rgb},
        {"neither", 0, 0, Rgb, 0, 0, Rgb},
        {"grey images", 4, 3, Gray, 4, 3, Gray},
        {"grey target", 4, 3, Gray, 4, 3, Rgb},
        {"grey rendering", 4, 3, Rgb, 4, 3, Gray},
        {"rendering narrower than the target", 6, 4, Rgb, 5, 4, Rgb},
        {"rendering shorter than the target", 6, 4, Rgb, 6, 3, Rgb},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPixelImage target(row.targetWidth, row.targetHeight, row.targetType, false);
        FillImage(target, 0x11);
        CPixelImage rendering(row.renderingWidth, row.renderingHeight, row.renderingType, false);
        // The extra byte catches a write just past the pixels, and gives an image without pixels
        // something to check.
        const size_t bytes = rendering.PixelByteCount() + 1;
        std::memset(rendering.pixels, 0x5a, bytes);
        // Zero is also the score of a perfect match, so the score alone does not show that nothing
        // was evaluated. The untouched marker does: the circle covers every pixel with full
        // colour, and any rendered pixel would differ from 0x5a.
        EXPECT_EQ(Score(genome, target, rendering), 0);
        EXPECT_TRUE(
            std::all_of(rendering.pixels, rendering.pixels + bytes, [](uint8_t value) { return value == 0x5a; }));
    }
}

// The tests above run once for each evaluation in this list. The expected values are worked out by
// hand, so the reference can be tested here like the fast paths, not just serve as their
// yardstick.
INSTANTIATE_TEST_SUITE_P(EveryPath, ScoreTest, testing::ValuesIn(fitness_cases::AllEvaluations()),
                         fitness_cases::NameOf);

}  // namespace
