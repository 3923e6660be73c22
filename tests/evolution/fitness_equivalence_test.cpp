// Every fast path, on one thread and on several, against the per-pixel reference: the same score and the
// same rendering bytes, and no byte written outside the rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "fitness_cases.h"
#include "image/pixel_image.h"

namespace {

using fitness_cases::FillRandom;
using fitness_cases::GuardedImage;
using fitness_cases::MakeCircle;
using fitness_cases::RandomGenome;

class FitnessEquivalenceTest : public fitness_cases::ReferenceMatchTest {};

TEST_P(FitnessEquivalenceTest, RandomGenomesMatchTheReferenceOnManySizes)
{
    struct Size {
        int32_t width;
        int32_t height;
        int genomes;
    };
    // Odd widths leave columns after the last full vector; the sizes alternate so that scratch space
    // sized for a wider image is reused by a narrower one.
    const Size sizes[] = {{1, 1, 60},   {5, 3, 60},   {37, 23, 40},  {2, 40, 30}, {70, 9, 30},
                          {16, 16, 30}, {33, 31, 30}, {225, 150, 2}, {3, 2, 20},  {256, 255, 1}};
    std::mt19937 random(20'251'230);
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        GuardedImage target(size.width, size.height);
        FillRandom(target, random);
        for (int i = 0; i < size.genomes; ++i) {
            const Genome genome = RandomGenome(random, size.width, size.height);
            ExpectSameAsReference(genome, target);
        }
    }
}

// Circles of radius 1 to 3 that start and end on every row of a 17 x 11 target, many at a time, so that
// the active circles are replaced in every pair, with one circle too large for the single-precision root.
std::vector<Circle> StaircaseOfCircles()
{
    std::vector<Circle> circles;
    for (int i = 0; i < 60; ++i)
        circles.push_back(MakeCircle((i * 5) % 17, (i * 7) % 13 - 1, 1 + i % 3, 9'000 + 500 * i, 30'000 - 400 * i,
                                     (i % 2 == 0 ? 1 : -1) * 7'000));
    circles.push_back(MakeCircle(8, 5, 1 << 20, 4'000, 4'000, 4'000));
    return circles;
}

// A circle with centre (2 - 3k, 1 - 4k) and radius 5k passes exactly through pixel (2, 1): its squares
// are near 2^61, where a floating-point root alone rounds the half-width up by one.
constexpr int32_t kTripleScale = 400'000'000;

TEST_P(FitnessEquivalenceTest, HardGenomesMatchTheReference)
{
    struct HardCase {
        const char* name;
        std::vector<Circle> circles;
    };
    const HardCase cases[] = {
        {"all zero", {}},
        {"zero and negative radii",
         {MakeCircle(3, 3, 0, 60'000, 60'000, 60'000), MakeCircle(3, 3, -5, 60'000, 1, 1),
          MakeCircle(4, 2, INT32_MIN, 60'000, 60'000, 60'000)}},
        {"radius one and the strict edge",
         {MakeCircle(2, 1, 1, 40'000, 0, 0), MakeCircle(10, 10, 5, 0, 40'000, 0), MakeCircle(14, 14, 1, 0, 0, 255)}},
        {"clamps and negative sums",
         {MakeCircle(8, 8, 6, 32'768, 65'535, 255), MakeCircle(10, 8, 6, 32'768, -1, -65'536),
          MakeCircle(4, 4, 9, -1, -256, 256), MakeCircle(12, 12, 4, -257, 511, 65'536)}},
        {"largest radius around the image", {MakeCircle(0, 0, INT32_MAX, 1'000, 2'000, 3'000)}},
        {"largest radius from the far corners",
         {MakeCircle(INT32_MIN, INT32_MIN, INT32_MAX, 50'000, 0, 0),
          MakeCircle(INT32_MAX, INT32_MAX, INT32_MAX, 0, 50'000, 0), MakeCircle(INT32_MIN, 5, INT32_MAX, 0, 0, 50'000),
          MakeCircle(5, INT32_MAX, INT32_MAX, 20'000, 20'000, 0)}},
        {"edge of a huge circle crossing the image",
         {MakeCircle(-INT32_MAX + 12, 4, INT32_MAX, 40'000, 0, 0),
          MakeCircle(6, INT32_MAX - 20, INT32_MAX, 0, 40'000, 0),
          MakeCircle(INT32_MAX - 2'000'000'000 + 7, 3, 2'000'000'000, 0, 0, 40'000)}},
        {"exact edge beyond double precision",
         {MakeCircle(2 - 3 * kTripleScale, 1 - 4 * kTripleScale, 5 * kTripleScale, 40'000, 40'000, 40'000),
          MakeCircle(3 + 4 * kTripleScale, 5 + 3 * kTripleScale, 5 * kTripleScale, 0, 30'000, 0)}},
        {"largest radii of the single-precision root",
         {MakeCircle(-32'768 + 9, 4, 32'768, 40'000, 0, 0), MakeCircle(6, 32'768 + 3, 32'768, 0, 40'000, 0),
          MakeCircle(-32'769 + 12, 7, 32'769, 0, 0, 40'000),
          MakeCircle((1 << 30) - 32'700, 2, 32'768, 9'000, 9'000, 0)}},
        {"radii around the largest of the uncorrected root",
         {MakeCircle(-4'095 + 9, 4, 4'095, 40'000, 0, 0), MakeCircle(-4'096 + 12, 6, 4'096, 0, 40'000, 0),
          MakeCircle(4'097 + 3, 5, 4'097, 0, 0, 40'000), MakeCircle(8, 4'096 + 7, 4'096, 9'000, 9'000, 0)}},
        {"whole rows between rows that are not",
         {MakeCircle(8, 5, 9, 30'000, 0, 0), MakeCircle(8, 4, 10, 0, 30'000, 0), MakeCircle(8, 6, 10, 0, 0, 30'000),
          MakeCircle(-2, 5, 20, 9'000, 9'000, 9'000)}},
        {"off-image centres reaching in",
         {MakeCircle(-10, 5, 12, 30'000, 0, 0), MakeCircle(30, -4, 6, 0, 30'000, 0),
          MakeCircle(8, 40, 25, 0, 0, 30'000), MakeCircle(-3, -3, 4, 9'000, 9'000, 9'000)}},
        {"circles that miss the image", {MakeCircle(-10, 5, 10, 30'000, 0, 0), MakeCircle(30, 30, 5, 0, 30'000, 0)}},
        {"small circles entering and leaving in every pair of rows, over a huge one", StaircaseOfCircles()},
        {"sums that wrap", std::vector<Circle>(kCircleCount, MakeCircle(7, 5, 9, INT32_MAX, INT32_MIN, 1'000'000'007))},
    };
    std::mt19937 random(7);
    GuardedImage target(17, 11);
    FillRandom(target, random);
    for (const HardCase& hard : cases) {
        SCOPED_TRACE(hard.name);
        Genome genome{};
        std::copy(hard.circles.begin(), hard.circles.end(), genome.circles);
        ExpectSameAsReference(genome, target);
    }
}

TEST_P(FitnessEquivalenceTest, RowsWiderThanOneErrorFlushKeepExactSums)
{
    // Every pixel as far from the target as it can be, in rows long enough that the per-lane error sums
    // are flushed within a row; odd height, so the last row has no partner.
    GuardedImage target(4'103, 3);
    std::fill(target.image().pixels, target.image().pixels + target.image().PixelByteCount(), 255);
    Genome genome{};
    genome.circles[0] = MakeCircle(2'000, 1, 3, 0, 0, 65'536);  // a few white-blue pixels amid black
    ExpectSameAsReference(genome, target);
}

TEST_P(FitnessEquivalenceTest, RenderingEqualToTheTargetScoresZero)
{
    // Flat colour from one big circle; the target holds that colour exactly.
    Genome genome{};
    genome.circles[0] = MakeCircle(9, 9, 1'000, 100 * 256, 7 * 256 + 255, 255 * 256);
    GuardedImage target(19, 7);
    for (size_t i = 0; i < target.image().PixelByteCount(); i += 3) {
        target.image().pixels[i] = 100;
        target.image().pixels[i + 1] = 7;
        target.image().pixels[i + 2] = 255;
    }
    GuardedImage rendering(19, 7);
    EXPECT_EQ(Score(genome, target.image(), rendering.image()), 0);
    EXPECT_TRUE(rendering.Pixels() == target.Pixels());
}

TEST_P(FitnessEquivalenceTest, RenderingIntoTheTargetItselfMatchesTheReference)
{
    std::mt19937 random(5);
    const Genome genome = RandomGenome(random, 21, 6);
    GuardedImage expected(21, 6);
    GuardedImage actual(21, 6);
    FillRandom(expected, random);
    std::copy(expected.image().pixels, expected.image().pixels + expected.image().PixelByteCount(),
              actual.image().pixels);
    const int64_t expectedScore = ScoreCandidateReference(genome, expected.image(), expected.image());
    EXPECT_EQ(Score(genome, actual.image(), actual.image()), expectedScore);
    EXPECT_TRUE(actual.Pixels() == expected.Pixels());
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FitnessEquivalenceTest, ::testing::ValuesIn(fitness_cases::FastEvaluations()),
                         fitness_cases::NameOf);

}  // namespace
