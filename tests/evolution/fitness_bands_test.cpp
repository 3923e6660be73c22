// The evaluation's bands of rows: edges between them on every height, bands that threads take over from
// each other while they run, and the same pieces in a fixed order on one thread.
#include <gtest/gtest.h>

#include <algorithm>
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

class FitnessBandsTest : public fitness_cases::ReferenceMatchTest {};

TEST_P(FitnessBandsTest, BandEdgesInsideAndBetweenCirclesOnEveryHeight)
{
    // Heights 1 to 20 put the edges between the bands of every thread count on rows of both parities, and
    // give pictures with fewer pairs of rows than threads. Small circles centred on every row end at an
    // edge or straddle it; one circle covers whole rows across some edges, and the edge of a circle too
    // large for the row-by-row roots crosses them too. The widths give vector steps with and without
    // columns left over.
    std::mt19937 random(13);
    for (int32_t width : {9, 37}) {
        for (int32_t height = 1; height <= 20; ++height) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            GuardedImage target(width, height);
            FillRandom(target, random);
            Genome genome{};
            int i = 0;
            for (int32_t y = 0; y < height; ++y) {
                genome.circles[i++] = MakeCircle(y * 5 % width, y, 1 + y % 3, 20'000 + 1'000 * y, -5'000, 30'000);
                genome.circles[i++] = MakeCircle(y * 3 % width, y, 2 + y % 2, 9'000, 25'000, -1'000 * y);
            }
            genome.circles[147] = MakeCircle(width / 2, height / 3, width + 3, 7'000, 7'000, 7'000);
            genome.circles[148] = MakeCircle(width / 2, height, width, -3'000, 9'000, 3'000);
            genome.circles[149] = MakeCircle(5 - 5'000, height / 2, 5'000, 4'000, -2'000, 11'000);
            ExpectSameAsReference(genome, target);
        }
    }
}

TEST_P(FitnessBandsTest, TallPicturesWhoseBandsThreadsTakeOverFromEachOther)
{
    // Bands long enough that a thread that is done takes over the back half of another's while that one
    // is working through it; which pieces are taken depends on the threads' timing, so there are many
    // genomes.
    std::mt19937 random(19);
    GuardedImage target(45, 301);
    FillRandom(target, random);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("genome " + std::to_string(i));
        ExpectSameAsReference(RandomGenome(random, 45, 301), target);
    }
}
INSTANTIATE_TEST_SUITE_P(EveryPath, FitnessBandsTest, ::testing::ValuesIn(fitness_cases::FastEvaluations()),
                         fitness_cases::NameOf);

// Bands that threads take over from each other, done in a fixed order: each band that is done takes the
// back halves of those not yet started, which are then done from their front up to where the taken part
// begins; and, in the second order, each piece loses its back half while its first pairs are claimed,
// and that half is done first, so that a write past a piece's end shows in the piece after it. The bands
// are equal, or sized to uneven paces of their threads, down to the one pair that each band keeps.
class FitnessBandTakeOverTest : public fitness_cases::ReferenceMatchTest {};

TEST_P(FitnessBandTakeOverTest, PiecesOfBandsGiveTheReferenceResult)
{
    std::mt19937 random(17);
    const uint64_t takenBefore = FitnessBandsTakenOver();
    // Odd heights end in a pair of one row, inside a taken piece or at a band's end; the widths give
    // vector steps with and without columns left over.
    const float unevenPaces[] = {1.0f, 40.0f, 0.2f, 7.0f, 1.0f, 1.0f, 90.0f, 3.0f};
    const float oneFastPace[] = {1e-6f, 1.0f, 1e-6f, 1e-6f, 1e-6f, 1e-6f, 1e-6f, 1e-6f};
    const struct {
        const char* name;
        const float* paces;
    } splits[] = {{"equal", nullptr}, {"uneven", unevenPaces}, {"one fast", oneFastPace}};
    for (int32_t width : {37, 64}) {
        for (int32_t height : {80, 81, 97, 150}) {
            GuardedImage target(width, height);
            FillRandom(target, random);
            const Genome genome = RandomGenome(random, width, height);
            for (int bands : {1, 2, 3, 4, 8}) {
                for (bool backHalvesFirst : {false, true}) {
                    for (const auto& split : splits) {
                        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " in " +
                                     std::to_string(bands) + " " + split.name + " bands" +
                                     (backHalvesFirst ? ", back halves first" : ""));
                        ExpectSameAsReference(genome, target, [&](CPixelImage& rendering) {
                            return ScoreGenomeInBandsAlone(GetParam().path, genome, target.image(), rendering, bands,
                                                           backHalvesFirst, split.paces);
                        });
                    }
                }
            }
        }
    }
    EXPECT_GT(FitnessBandsTakenOver(), takenBefore) << "no band was taken over";
}

std::vector<fitness_cases::Evaluation> OneThreadEvaluations()
{
    std::vector<fitness_cases::Evaluation> evaluations = fitness_cases::FastEvaluations();
    std::erase_if(evaluations, [](const fitness_cases::Evaluation& evaluation) { return evaluation.threads != 1; });
    return evaluations;
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FitnessBandTakeOverTest, ::testing::ValuesIn(OneThreadEvaluations()),
                         fitness_cases::NameOf);
}  // namespace
