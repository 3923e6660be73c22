/*
 * Checks the circle fit, its renderer and its worker threads on small painted pictures.
 * ScoreCandidateReference is the yardstick: RenderCircles is compared with it directly, then the
 * fit's running rendering and errors are. Once a fit holds more circles than a genome has room
 * for, RenderCircles takes the reference's place. Other tests compare fits with one another,
 * across thread counts and across a save and restore, so they depend on equal seeds and equal step
 * counts. The random seeds are all fixed, so the inputs are the same on every run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "evolution/fit_circles.h"
#include "evolution/fit_workers.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "image/pixel_image.h"

namespace {

// A picture with structure a fit can find: two soft blobs and a stripe over noise, in every channel
// differently, so that clamping at both ends happens.
void PaintTarget(CPixelImage& target, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int32_t y = 0; y < target.height; ++y) {
        for (int32_t x = 0; x < target.width; ++x) {
            // Rows are packed without padding, three bytes a pixel; the cast makes the row offset
            // a size_t product.
            uint8_t* pixel = target.pixels + 3 * (static_cast<size_t>(y) * target.width + x);
            // On the centre row y = 9 the blob reaches seven columns each way: x = 19 gives 49,
            // inside, and x = 20 gives 64, outside.
            const int32_t blob = (x - 12) * (x - 12) + (y - 9) * (y - 9) < 60 ? 255 : 30;
            const int32_t stripe = (x + y) % 17 < 4 ? 200 : 0;
            // The clamp comes before the narrowing: inside the blob 255 + 19 = 274 would otherwise
            // wrap to 18, a dark speck.
            pixel[0] = static_cast<uint8_t>(std::min(255, blob + static_cast<int32_t>(random() % 20)));
            pixel[1] = static_cast<uint8_t>(std::min(255, stripe + static_cast<int32_t>(random() % 40)));
            pixel[2] = static_cast<uint8_t>(x * 255 / target.width);
        }
    }
}

// The format check must come first, since the byte count is taken from a alone and is only valid
// for b when both formats agree.
bool SameBytes(const CPixelImage& a, const CPixelImage& b)
{
    return a.SameFormat(b) && std::memcmp(a.pixels, b.pixels, a.PixelByteCount()) == 0;
}

// Slots past the given circles stay all zero, and circles past kCircleCount are dropped silently,
// so callers check the count first.
Genome GenomeOf(const std::vector<Circle>& circles)
{
    Genome genome = {};
    for (size_t i = 0; i < circles.size() && i < static_cast<size_t>(kCircleCount); ++i)
        genome.circles[i] = circles[i];
    return genome;
}

// A limit of 0 lets the fit keep adding circles; any other value is the count at which it turns to
// refitting. The small search numbers keep each step cheap.
FitSettings SmallSettings(uint32_t seed, int threads, size_t limit)
{
    FitSettings settings;
    settings.seed = seed;
    settings.threads = threads;
    settings.circleLimit = limit;
    settings.chains = 5;
    settings.randomCandidates = 12;
    settings.climbAttempts = 20;
    return settings;
}

TEST(RenderCircles, MatchesTheReferenceForEveryFieldValue)
{
    CPixelImage target(37, 23, Rgb, false);
    PaintTarget(target, 3);
    std::mt19937 random(11);
    const int32_t extremes[] = {INT32_MIN, -70'000, -300, -1, 0, 1, 5, 36, 255 * 256, 1 << 20, INT32_MAX};
    // Each round fills all of the genome's slots, so many circles overlap and their order matters
    // once sums clamp.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Genome genome = {};
        for (Circle& circle : genome.circles) {
            // Mostly circles that reach the picture, with every field sometimes far out of the usual range:
            // sums then wrap and clamp, and spans meet the picture's edges.
            const auto field = [&](int32_t low, int32_t high) {
                // About one field in eight is an extreme. Otherwise the value is in low to high
                // inclusive: field(-10, 46) picks from 57 values, reaching ten columns past either
                // side of the 37-column picture.
                if (random() % 8 == 0)
                    return extremes[random() % std::size(extremes)];
                return low + static_cast<int32_t>(random() % static_cast<uint32_t>(high - low + 1));
            };
            // Braces evaluate their elements from left to right, so the draws fall to the same
            // fields with every compiler; arguments of a plain function call would not promise
            // that.
            circle = {field(-10, 46),
                      field(-10, 32),
                      field(-3, 30),
                      field(-255 * 256, 255 * 256),
                      field(-255 * 256, 255 * 256),
                      field(-255 * 256, 255 * 256)};
        }
        CPixelImage expected(target.width, target.height, Rgb, false);
        CPixelImage actual(target.width, target.height, Rgb, false);
        const int64_t expectedScore = ScoreCandidateReference(genome, target, expected);
        EXPECT_EQ(RenderCircles(genome.circles, kCircleCount, target, actual), expectedScore);
        EXPECT_TRUE(SameBytes(actual, expected));
    }
}

// The rendering and both error figures the fit keeps, after adding and after refitting, against the
// reference evaluation of its circles; and each step that reports a change lowers the error, and any other
// leaves both as they were.
TEST(CircleFit, KeepsTheReferenceRenderingAndScores)
{
    struct Case {
        const char* name;
        size_t limit;
        int steps;
    };
    // 120 steps cannot add more than 120 circles, which fits a genome's 150. With a limit of 25,
    // the 160 steps leave plenty for refitting.
    const Case cases[] = {
        {"adding only", 0, 120},
        {"limit reached, then refitting", 25, 160},
    };
    CPixelImage target(31, 27, Rgb, false);
    PaintTarget(target, 5);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CCircleFit fit(target, SmallSettings(7, 2, row.limit));
        int changes = 0;
        for (int step = 0; step < row.steps; ++step) {
            const int64_t before = fit.SquaredError();
            const int64_t scoreBefore = fit.Score();
            if (fit.Step()) {
                ++changes;
                // Only the squared error must fall on a change; the score is a separate figure and
                // may move either way here.
                ASSERT_LT(fit.SquaredError(), before);
            } else {
                ASSERT_EQ(fit.SquaredError(), before);
                ASSERT_EQ(fit.Score(), scoreBefore);
            }
        }
        // Guards the comparison below: GenomeOf would cut off a longer list and the reference
        // would then draw fewer circles than the fit did.
        ASSERT_LE(fit.Circles().size(), static_cast<size_t>(kCircleCount));
        if (row.limit != 0) {
            EXPECT_EQ(fit.Circles().size(), row.limit);
            // Adding accounts for at most 25 changes, so a 26th can only come from a refit.
            EXPECT_GT(changes, static_cast<int>(row.limit));  // some refits were kept
        }
        CPixelImage reference(target.width, target.height, Rgb, false);
        EXPECT_EQ(fit.Score(), ScoreCandidateReference(GenomeOf(fit.Circles()), target, reference));
        EXPECT_TRUE(SameBytes(fit.Rendering(), reference));
        EXPECT_EQ(fit.SquaredError(), SquaredChannelError(reference, target));
    }
}

// Beyond a genome's 150 circles, the fit's rendering is RenderCircles' (which the test above holds to the
// reference).
TEST(CircleFit, KeepsTheRenderingOfMoreCirclesThanAGenomeHolds)
{
    CPixelImage target(64, 48, Rgb, false);
    PaintTarget(target, 9);
    CCircleFit fit(target, SmallSettings(2, 3, 0));
    // Runs until the fit holds 171 circles, well past a genome's 150, which needs the limit of 0.
    while (fit.Circles().size() <= static_cast<size_t>(kCircleCount) + 20) {
        fit.Step();
        // Leaves the test at 2000 steps, so a fit that no longer adds fails instead of looping
        // forever.
        ASSERT_LT(fit.Steps(), 2000) << "the fit stopped adding circles";
    }
    CPixelImage rendered(target.width, target.height, Rgb, false);
    EXPECT_EQ(fit.Score(), RenderCircles(fit.Circles().data(), fit.Circles().size(), target, rendered));
    EXPECT_TRUE(SameBytes(fit.Rendering(), rendered));
}

TEST(CircleFit, GivesTheSameCirclesForTheSameSeedOnAnyThreadCount)
{
    CPixelImage target(40, 30, Rgb, false);
    PaintTarget(target, 1);
    std::vector<std::vector<Circle>> results;
    for (int threads : {1, 2, 5}) {
        // With a limit of 20, the 60 steps cover both adding and refitting, so both must be
        // independent of how the work is divided.
        CCircleFit fit(target, SmallSettings(42, threads, 20));
        for (int step = 0; step < 60; ++step)
            fit.Step();
        results.push_back(fit.Circles());
    }
    for (size_t i = 1; i < results.size(); ++i) {
        // Equal sizes must be established before memcmp, which reads the length of the first
        // result from both.
        ASSERT_EQ(results[i].size(), results[0].size());
        EXPECT_EQ(std::memcmp(results[i].data(), results[0].data(), results[0].size() * sizeof(Circle)), 0);
    }
    // Differs from the first run in the seed alone. Without this check, a fit that ignored its
    // seed would pass the comparison above.
    CCircleFit other(target, SmallSettings(43, 1, 20));
    for (int step = 0; step < 60; ++step)
        other.Step();
    EXPECT_NE(std::memcmp(other.Circles().data(), results[0].data(), 5 * sizeof(Circle)), 0);
}

TEST(CircleFit, RestoredFitContinuesAsTheUnbrokenOne)
{
    CPixelImage target(36, 30, Rgb, false);
    PaintTarget(target, 4);
    // After 50 steps the fit without a limit is still in its adding phase, while the one limited
    // to 12 is where the refit cursor matters.
    for (size_t limit : {size_t{0}, size_t{12}}) {
        SCOPED_TRACE(limit);
        CCircleFit unbroken(target, SmallSettings(5, 2, limit));
        CCircleFit first(target, SmallSettings(5, 2, limit));
        for (int step = 0; step < 50; ++step) {
            unbroken.Step();
            first.Step();
        }
        CCircleFit resumed(target, SmallSettings(5, 1, limit));
        // Only circles, step count and cursor are handed over, on a different thread count. The
        // rendering, the score and later random choices must therefore all follow from these, the
        // settings and the target.
        ASSERT_TRUE(resumed.Restore(first.Circles(), first.Steps(), first.RefitCursor()));
        for (int step = 0; step < 30; ++step) {
            unbroken.Step();
            resumed.Step();
        }
        ASSERT_EQ(resumed.Circles().size(), unbroken.Circles().size());
        EXPECT_EQ(std::memcmp(resumed.Circles().data(), unbroken.Circles().data(),
                              unbroken.Circles().size() * sizeof(Circle)),
                  0);
        EXPECT_EQ(resumed.Steps(), unbroken.Steps());
        EXPECT_EQ(resumed.RefitCursor(), unbroken.RefitCursor());
        EXPECT_EQ(resumed.Score(), unbroken.Score());
        EXPECT_TRUE(SameBytes(resumed.Rendering(), unbroken.Rendering()));
    }
}

TEST(CircleFit, RefusesStatesItCouldNotHaveMade)
{
    CPixelImage target(20, 10, Rgb, false);
    PaintTarget(target, 2);
    const Circle good = {3, 4, 5, 256, -512, 0};
    struct Case {
        const char* name;
        std::vector<Circle> circles;
        int64_t steps;
        size_t cursor;
    };
    // Each row breaks one rule for a 20 x 10 picture with a limit of 3. The margins are 20 / 8 = 2
    // columns and 10 / 8 = 1 row, so x = -3 and y = 11 are each one too far. Colours move in steps
    // of 256, so 255 falls between two steps and 256 * 256 is one step too many. A cursor must
    // index an existing circle: with two circles, 2 is past the end.
    const Case cases[] = {
        {"centre beyond the margin left of the picture", {{-3, 4, 5, 256, 0, 0}}, 1, 0},
        {"centre beyond the margin below the picture", {{3, 11, 5, 256, 0, 0}}, 1, 0},
        {"radius 0", {{3, 4, 0, 256, 0, 0}}, 1, 0},
        {"radius beyond the largest", {{3, 4, 21, 256, 0, 0}}, 1, 0},
        {"colour between steps", {{3, 4, 5, 255, 0, 0}}, 1, 0},
        {"colour beyond 255 steps", {{3, 4, 5, 0, 0, 256 * 256}}, 1, 0},
        {"more circles than steps", {good, good}, 1, 0},
        {"more circles than the limit", {good, good, good, good}, 9, 0},
        {"refit cursor past the circles", {good, good}, 9, 2},
    };
    CCircleFit fit(target, SmallSettings(1, 1, 3));
    // One step gives the fit a state of its own, so a refused Restore that cleared or half
    // replaced it would show.
    fit.Step();
    const std::vector<Circle> circles = fit.Circles();
    const int64_t score = fit.Score();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(fit.Restore(row.circles, row.steps, row.cursor));
        EXPECT_EQ(fit.Steps(), 1);
        EXPECT_EQ(fit.Circles().size(), circles.size());
        EXPECT_EQ(fit.Score(), score);
    }
    // Centres within an eighth of a side off the picture are the fit's own.
    EXPECT_TRUE(fit.Restore({good, {-2, 10, 4, 0, 256, 0}}, 9, 1));
}

TEST(FitWorkers, RunEveryTaskOnceOnEveryThreadCount)
{
    for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        // One pool serves all four counts, so Run must also work when called again, with no tasks
        // and with fewer tasks than threads.
        CFitWorkers workers(threads);
        EXPECT_EQ(workers.Threads(), threads);
        for (int count : {0, 1, 3, 100}) {
            std::vector<std::atomic<int>> done(static_cast<size_t>(count));
            std::atomic<bool> threadInRange{true};
            // The tasks write to locals through references, and the results are read right after,
            // so Run may return only once all tasks are done. Counters and flag are atomic because
            // tasks run on several threads at once; the expectations wait until Run has returned.
            workers.Run(count, [&](int index, int thread) {
                done[static_cast<size_t>(index)].fetch_add(1);
                if (thread < 0 || thread >= threads)
                    threadInRange.store(false);
            });
            for (const std::atomic<int>& times : done)
                EXPECT_EQ(times.load(), 1);
            EXPECT_TRUE(threadInRange.load());
        }
    }
}

}  // namespace
