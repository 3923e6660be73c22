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

TEST(RandomSourceTest, RunsOfDrawsContinueTheOneSequence)
{
    // Runs of every length around the table's, starting where earlier runs left the indices, against
    // the same count of single draws.
    SeedRandom(777);
    std::vector<int32_t> single;
    for (int i = 0; i < 2'000; ++i)
        single.push_back(DrawRandom());

    SeedRandom(777);
    size_t next = 0;
    for (const int count : {0, 1, 2, 3, 29, 30, 31, 32, 33, 62, 300, 1, 300}) {
        SCOPED_TRACE(count);
        std::vector<int32_t> run(static_cast<size_t>(count) + 1, -1);
        DrawRandoms(run.data(), count);
        EXPECT_EQ(run[static_cast<size_t>(count)], -1) << "wrote past the run";
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(run[static_cast<size_t>(i)], single[next + static_cast<size_t>(i)]) << "draw " << i;
        next += static_cast<size_t>(count);
        // A single draw after the run goes on from where the run ended.
        ASSERT_EQ(DrawRandom(), single[next]);
        ++next;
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

TEST(RandomSourceTest, RestoredStateContinuesTheSequence)
{
    // Read at several points of the table's cycle, including right after seeding; reading draws nothing.
    for (int drawsBefore : {0, 1, 27, 28, 30, 31, 500}) {
        SCOPED_TRACE(drawsBefore);
        SeedRandom(4'242);
        for (int i = 0; i < drawsBefore; ++i)
            DrawRandom();
        const RandomSourceState state = ReadRandomSource();
        EXPECT_TRUE(IsValidRandomSourceState(state));
        std::vector<int32_t> expected;
        for (int i = 0; i < 100; ++i)
            expected.push_back(i % 2 ? DrawSignedRandom() : DrawRandom());

        SeedRandom(1);
        DrawRandom();
        ASSERT_TRUE(RestoreRandomSource(state));
        std::vector<int32_t> continued;
        for (int i = 0; i < 100; ++i)
            continued.push_back(i % 2 ? DrawSignedRandom() : DrawRandom());
        EXPECT_EQ(continued, expected);
    }
}

TEST(RandomSourceTest, ImpossibleStatesAreRefused)
{
    SeedRandom(3);
    const RandomSourceState good = ReadRandomSource();
    struct Row {
        const char* name;
        int32_t front;
        int32_t rear;
    };
    const Row rows[] = {
        {"front past the table", 31, 28},
        {"negative rear", 2, -1},
        {"front not 3 ahead", 10, 8},
        {"rear past the table", 2, 31},
    };
    const int32_t next = DrawRandom();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RandomSourceState bad = good;
        bad.frontIndex = row.front;
        bad.rearIndex = row.rear;
        EXPECT_FALSE(IsValidRandomSourceState(bad));
        ASSERT_TRUE(RestoreRandomSource(good));
        EXPECT_FALSE(RestoreRandomSource(bad));
        EXPECT_EQ(DrawRandom(), next);
    }
    // The wrap of the front index: rear 28, front 0.
    RandomSourceState wrapped = good;
    wrapped.frontIndex = 0;
    wrapped.rearIndex = 28;
    EXPECT_TRUE(IsValidRandomSourceState(wrapped));
}

}  // namespace
