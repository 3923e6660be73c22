/*
 * Pins down what MutateCandidate does to the global candidate for fixed seeds: which circle
 * changes, how, and how many random numbers are drawn. A test seeds the shared generator, mutates,
 * and takes one more draw; DrawAfter then replays the same seed to show that the mutation used
 * exactly the expected number. The seeds depend on the generator's sequence and on the order of
 * the draws, so changing either calls for new seeds and new expected values. Candidate,
 * population, scores and generator are all global, so the order of these steps matters.
 */
#include "evolution/mutation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "evolution/evolution_loop.h"
#include "evolution/genome.h"
#include "evolution/random_source.h"

namespace {

bool SameCircle(const Circle& a, const Circle& b)
{
    // Comparing bytes covers every field at once, but relies on the struct having no padding.
    return std::memcmp(&a, &b, sizeof(Circle)) == 0;
}

bool SameGenome(const Genome& a, const Genome& b)
{
    return std::memcmp(&a, &b, sizeof(Genome)) == 0;
}

// The draw that follows the first drawCount draws after SeedRandom(seed).
int32_t DrawAfter(uint32_t seed, int drawCount)
{
    // This restarts the shared generator, so a caller must store its own next draw before calling.
    SeedRandom(seed);
    for (int i = 0; i < drawCount; ++i)
        DrawRandom();
    return DrawRandom();
}

// Circle c of slot m holds (m, c, ...), so a copy names its source.
void FillPopulation()
{
    for (int slot = 0; slot < kPopulationSize; ++slot)
        for (int index = 0; index < kCircleCount; ++index)
            population[slot].circles[index] = {slot, index, 3, 1'000 + slot, 2'000 + index, -3'000};
}

class MutationTest : public testing::Test {
protected:
    // The state is global and outlives a test, so it is reset before each one and again afterwards
    // for whatever runs next.
    void SetUp() override { ResetEvolutionState(); }
    void TearDown() override { ResetEvolutionState(); }
};

TEST_F(MutationTest, SeedOneFromAllZero)
{
    // Four edits: circle 114 kind 7, circle 30 kind 1 by -20, then kinds 27 and 29, which do nothing.
    SeedRandom(1);
    MutateCandidate();
    Genome expected = {};
    expected.circles[114] = {302, 31, 85, 0, 0, 0};
    expected.circles[30].y = -20;
    EXPECT_TRUE(SameGenome(candidate, expected));

    // 1 + (2 + 3) + (2 + 1) + 2 + 2 draws, in that order.
    const int32_t next = DrawRandom();
    // One draw sets the number of edits and two go to each edit's circle and kind. Kinds 0 to 5
    // draw one more, kind 6 two and kind 7 three.
    EXPECT_EQ(next, DrawAfter(1, 13));
}

TEST_F(MutationTest, SingleEdits)
{
    // Seeds whose mutation is one edit of the given circle: the step that edit draws is in the name.
    struct Row {
        const char* name;
        uint32_t seed;
        int circle;
        bool filledPopulation;
        Circle before;
        Circle after;
        int drawsUsed;
    };
    // The results follow from the step in the name: 65,000 + 2,147 = 67,147 is cut to 65,536, and
    // 5 - 21 = -16 to 0. Positions have no clamp, so INT32_MAX - 1 + 21 wraps to INT32_MIN + 19.
    // Seed 1,467 appears twice: the draws are the same, and only the population copied from
    // differs.
    const Row rows[] = {
        {"kind 2, radius 5 by -21 stops at 0", 89'659, 128, false, {7, 8, 5, 10, 20, 30}, {7, 8, 0, 10, 20, 30}, 4},
        {"kind 3, red 65,000 by +2,147 clamps",
         9'623'018,
         147,
         false,
         {7, 8, 5, 65'000, 20, 30},
         {7, 8, 5, 65'536, 20, 30},
         4},
        {"kind 3, red -65,000 by -2,147 clamps",
         3'849'394,
         85,
         false,
         {7, 8, 5, -65'000, 20, 30},
         {7, 8, 5, -65'536, 20, 30},
         4},
        {"kind 4, green -65,000 by -2,147 clamps",
         1'325'555,
         90,
         false,
         {7, 8, 5, 10, -65'000, 30},
         {7, 8, 5, 10, -65'536, 30},
         4},
        {"kind 5, blue by +333", 774, 11, false, {7, 8, 5, 10, 20, 100}, {7, 8, 5, 10, 20, 433}, 4},
        {"kind 0, x leaves the image by -21", 49'379, 28, false, {3, 8, 5, 10, 20, 30}, {-18, 8, 5, 10, 20, 30}, 4},
        {"kind 1, y by +21 past any image", 59'110, 103, false, {7, 399, 5, 10, 20, 30}, {7, 420, 5, 10, 20, 30}, 4},
        {"kind 6 copies circle 77 of slot 16",
         1'467,
         4,
         true,
         {7, 8, 5, 10, 20, 30},
         {16, 77, 3, 1'016, 2'077, -3'000},
         5},
        {"kind 6 from an all-zero slot switches the circle off",
         1'467,
         4,
         false,
         {7, 8, 5, 10, 20, 30},
         {0, 0, 0, 0, 0, 0},
         5},
        {"kind 7 places a new circle without colour",
         1'246,
         53,
         false,
         {7, 8, 5, 10, 20, 30},
         {5, 358, 46, 0, 0, 0},
         6},
        // Wrapping: the additions are 32-bit two's complement, the clamp applies afterwards.
        {"kind 1 wraps at the top of the range",
         59'110,
         103,
         false,
         {7, INT32_MAX - 1, 5, 10, 20, 30},
         {7, INT32_MIN + 19, 5, 10, 20, 30},
         4},
        {"kind 0 wraps at the bottom of the range",
         49'379,
         28,
         false,
         {INT32_MIN + 1, 8, 5, 10, 20, 30},
         {INT32_MAX - 19, 8, 5, 10, 20, 30},
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp runs once for the whole test, so without this a population filled for one row
        // would still be there for the next, which may need it all zero.
        ResetEvolutionState();
        if (row.filledPopulation)
            FillPopulation();
        // Every circle gets different values, so an edit that lands on the wrong one shows in the
        // comparison of whole genomes.
        for (int index = 0; index < kCircleCount; ++index)
            candidate.circles[index] = {index, -index, index % 7, 100, 200, 300};
        candidate.circles[row.circle] = row.before;
        Genome expected = candidate;
        expected.circles[row.circle] = row.after;
        Genome populationBefore[kPopulationSize];
        std::memcpy(populationBefore, population, sizeof(population));

        SeedRandom(row.seed);
        MutateCandidate();
        const int32_t next = DrawRandom();

        const Circle& got = candidate.circles[row.circle];
        EXPECT_TRUE(SameCircle(got, row.after))
            << got.x << " " << got.y << " " << got.radius << " " << got.red << " " << got.green << " " << got.blue;
        EXPECT_TRUE(SameGenome(candidate, expected)) << "another circle changed";
        EXPECT_EQ(next, DrawAfter(row.seed, row.drawsUsed));
        EXPECT_EQ(std::memcmp(populationBefore, population, sizeof(population)), 0);
    }
}

TEST_F(MutationTest, EmptyEditsLeaveCandidateUnchanged)
{
    // Seed 71 makes five edits of kinds 12, 27, 16, 8 and 24.
    FillPopulation();
    // A filled candidate makes stray edits visible; in an all-zero one, copying an empty circle
    // would go unnoticed.
    candidate = population[3];
    const Genome before = candidate;
    SeedRandom(71);
    MutateCandidate();
    const int32_t next = DrawRandom();
    EXPECT_TRUE(SameGenome(candidate, before));
    // One draw for the number of edits and two for each of the five: 1 + 5 * 2 = 11.
    EXPECT_EQ(next, DrawAfter(71, 11));
}

TEST_F(MutationTest, TouchesOnlyTheCandidate)
{
    FillPopulation();
    scores[4] = 1'234;
    bestScore = 1'000;
    bestGenome = population[7];
    Genome populationBefore[kPopulationSize];
    std::memcpy(populationBefore, population, sizeof(population));
    const Genome bestBefore = bestGenome;
    SeedRandom(2'024);
    // Each call works on the result of the one before, so steps pile up and press against the
    // clamps.
    for (int call = 0; call < 500; ++call)
        MutateCandidate();
    EXPECT_EQ(std::memcmp(populationBefore, population, sizeof(population)), 0);
    EXPECT_TRUE(SameGenome(bestGenome, bestBefore));
    EXPECT_EQ(scores[4], 1'234);
    EXPECT_EQ(bestScore, 1'000);
    // Many bursts keep radius and colours within their bounds.
    for (const Circle& circle : candidate.circles) {
        // Only radius and colours are checked, since x and y may take any value.
        EXPECT_GE(circle.radius, 0);
        for (int32_t colour : {circle.red, circle.green, circle.blue}) {
            EXPECT_GE(colour, -65'536);
            EXPECT_LE(colour, 65'536);
        }
    }
}

}  // namespace
