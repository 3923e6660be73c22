#include "evolution/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RandomSourceTest, KnownSequences)
{
    SeedRandom(1);
    EXPECT_EQ(DrawRandom(), 2'078'917'053);
    EXPECT_EQ(DrawRandom(), 143'302'914);
    EXPECT_EQ(DrawRandom(), 1'027'100'827);

    SeedRandom(1);
    EXPECT_EQ(DrawSignedRandom(), -137'133'190);
    EXPECT_EQ(DrawSignedRandom(), 286'605'828);
    EXPECT_EQ(DrawSignedRandom(), 2'054'201'654);

    SeedRandom(0);
    EXPECT_EQ(DrawRandom(), 1'990'395'451);
}

TEST(RandomSourceTest, BothDrawsShareOneStepSequence)
{
    // Each draw consumes exactly one step, whichever kind it is: the signed draw is the unsigned one
    // doubled and wrapped, across the whole table length and beyond.
    SeedRandom(12'345);
    std::vector<int32_t> plain;
    for (int i = 0; i < 200; ++i)
        plain.push_back(DrawRandom());

    SeedRandom(12'345);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        if (i % 3 == 0) {
            const int32_t signedDraw = DrawSignedRandom();
            EXPECT_EQ(static_cast<uint32_t>(signedDraw), static_cast<uint32_t>(plain[i]) * 2u);
        } else {
            EXPECT_EQ(DrawRandom(), plain[i]);
        }
    }
}

TEST(RandomSourceTest, SignedDrawsAreEvenAndTakeBothSigns)
{
    SeedRandom(7);
    int negative = 0;
    for (int i = 0; i < 10'000; ++i) {
        const int32_t value = DrawSignedRandom();
        ASSERT_EQ(value % 2, 0) << "draw " << i;
        negative += value < 0;
    }
    // Half of them are negative; a generator that loses the sign bit shows 0 here.
    EXPECT_GT(negative, 4'000);
    EXPECT_LT(negative, 6'000);
}

TEST(RandomSourceTest, SeedingResetsTheWholeState)
{
    SeedRandom(99);
    const int32_t first = DrawRandom();
    for (int i = 0; i < 1'000; ++i)
        DrawRandom();
    SeedRandom(99);
    EXPECT_EQ(DrawRandom(), first);
    SeedRandom(100);
    EXPECT_NE(DrawRandom(), first);
}

}  // namespace
