// Every fast path, on one thread and on several, against the per-pixel reference: the same score and the
// same rendering bytes, and no byte written outside the rendering.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "fitness_cases.h"
#include "image/pixel_image.h"

namespace {

using fitness_cases::FillRandom;
using fitness_cases::GuardedImage;
using fitness_cases::kStaleValue;

Circle MakeCircle(int32_t x, int32_t y, int32_t radius, int32_t red, int32_t green, int32_t blue)
{
    return Circle{x, y, radius, red, green, blue};
}

// Circles like those the mutation produces, around and beyond an image of the given size.
Circle PlausibleCircle(std::mt19937& random, int32_t width, int32_t height)
{
    std::uniform_int_distribution<int32_t> x(-width / 2 - 20, width + width / 2 + 20);
    std::uniform_int_distribution<int32_t> y(-height / 2 - 20, height + height / 2 + 20);
    std::uniform_int_distribution<int32_t> radius(-3, std::max(width, height));
    std::uniform_int_distribution<int32_t> colour(-65'536, 65'536);
    return MakeCircle(x(random), y(random), radius(random), colour(random), colour(random), colour(random));
}

// Any bit pattern: far-off centres, radii up to the 32-bit limit, colours that make the sums wrap.
Circle WildCircle(std::mt19937& random)
{
    const auto any = [&] { return static_cast<int32_t>(random()); };
    return MakeCircle(any(), any(), any(), any(), any(), any());
}

// Genomes that mix plausible circles, wild ones and all-zero ones.
Genome RandomGenome(std::mt19937& random, int32_t width, int32_t height)
{
    Genome genome{};
    std::uniform_int_distribution<int> kind(0, 9);
    for (Circle& circle : genome.circles) {
        const int k = kind(random);
        if (k < 6)
            circle = PlausibleCircle(random, width, height);
        else if (k < 8)
            circle = WildCircle(random);
    }
    return genome;
}

class FitnessEquivalenceTest : public fitness_cases::EvaluationTest {
protected:
    // Scores genome with the reference and with the path under test; both renderings start from the same
    // stale bytes, so a pixel that the fast path skips shows as a difference.
    void ExpectSameAsReference(const Genome& genome, GuardedImage& target)
    {
        ExpectSameAsReference(genome, target,
                              [&](CPixelImage& rendering) { return Score(genome, target.image(), rendering); });
    }

    // The same with score(rendering) in place of the path under test.
    template <class ScoreInto>
    void ExpectSameAsReference(const Genome& genome, GuardedImage& target, const ScoreInto& score)
    {
        const int32_t width = target.image().width;
        const int32_t height = target.image().height;
        GuardedImage expected(width, height);
        GuardedImage actual(width, height);
        const int64_t expectedScore = ScoreCandidateReference(genome, target.image(), expected.image());
        const int64_t actualScore = score(actual.image());
        EXPECT_EQ(actualScore, expectedScore);
        EXPECT_TRUE(actual.Pixels() == expected.Pixels()) << "renderings differ";
        EXPECT_TRUE(actual.GuardsIntact()) << "write outside the rendering";
    }
};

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

TEST_P(FitnessEquivalenceTest, BandEdgesInsideAndBetweenCirclesOnEveryHeight)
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

TEST_P(FitnessEquivalenceTest, TallPicturesWhoseBandsThreadsTakeOverFromEachOther)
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

INSTANTIATE_TEST_SUITE_P(EveryPath, FitnessEquivalenceTest, ::testing::ValuesIn(fitness_cases::FastEvaluations()),
                         fitness_cases::NameOf);

// Bands that threads take over from each other, done in a fixed order: each band that is done takes the
// back halves of those not yet started, which are then done from their front up to where the taken part
// begins; and, in the second order, each piece loses its back half while its first pairs are claimed,
// and that half is done first, so that a write past a piece's end shows in the piece after it. The bands
// are equal, or sized to uneven paces of their threads, down to the one pair that each band keeps.
class FitnessBandTakeOverTest : public FitnessEquivalenceTest {};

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

TEST(ScoreCandidateTest, ScoresTheCandidateWithTheFastEvaluation)
{
    std::mt19937 random(3);
    GuardedImage target(31, 9);
    FillRandom(target, random);
    candidate = RandomGenome(random, 31, 9);
    GuardedImage expected(31, 9);
    GuardedImage actual(31, 9);
    const int64_t expectedScore = ScoreCandidateReference(candidate, target.image(), expected.image());
    EXPECT_EQ(ScoreCandidate(target.image(), actual.image()), expectedScore);
    EXPECT_TRUE(actual.Pixels() == expected.Pixels());
    candidate = Genome{};
}

// A caller of the evaluation on a thread of its own, with a random genome for its target and the
// reference's result for it.
struct ReferenceCaller {
    ReferenceCaller(std::mt19937& random, CPixelImage& target)
        : target(&target), genome(RandomGenome(random, target.width, target.height))
    {
        GuardedImage expected(target.width, target.height);
        expectedScore = ScoreCandidateReference(genome, target, expected.image());
        expectedPixels = expected.Pixels();
    }

    // Evaluates the genome calls times into a rendering of its own, counting results unlike the reference's.
    void Evaluate(int calls)
    {
        GuardedImage rendering(target->width, target->height);
        for (int i = 0; i < calls; ++i) {
            const int64_t score = ScoreGenome(genome, *target, rendering.image());
            wrong += score != expectedScore || rendering.Pixels() != expectedPixels;
        }
    }

    CPixelImage* target;
    Genome genome;
    int64_t expectedScore = 0;
    std::vector<uint8_t> expectedPixels;
    int wrong = 0;
};

TEST(FitnessThreadsTest, CallersOnTwoThreadsAtOnceEachGetTheReferenceResult)
{
    // One caller has the workers, the other does its evaluation alone; neither may see the other's rows.
    SetFitnessThreads(4);
    std::mt19937 random(17);
    GuardedImage target(40, 33);
    FillRandom(target, random);
    ReferenceCaller callers[2] = {{random, target.image()}, {random, target.image()}};
    std::thread other([&] { callers[1].Evaluate(200); });
    callers[0].Evaluate(200);
    other.join();
    SetFitnessThreads(0);
    EXPECT_EQ(callers[0].wrong, 0);
    EXPECT_EQ(callers[1].wrong, 0);
}

TEST(FitnessThreadsTest, ManyCallersAloneAtOnceEachGetTheReferenceResult)
{
    // More callers on one thread each than there is scratch kept for them, on pictures of different
    // sizes, each with its own rendering: a scratch in use by one must never be handed to another.
    SetFitnessThreads(1);
    constexpr int kCallers = 12;
    std::mt19937 random(23);
    std::vector<std::unique_ptr<GuardedImage>> targets;
    std::vector<ReferenceCaller> callers;
    for (int i = 0; i < kCallers; ++i) {
        targets.push_back(std::make_unique<GuardedImage>(17 + 9 * i, 5 + 3 * i));
        FillRandom(*targets.back(), random);
        callers.emplace_back(random, targets.back()->image());
    }
    std::vector<std::thread> threads;
    for (ReferenceCaller& caller : callers)
        threads.emplace_back([&caller] { caller.Evaluate(100); });
    for (std::thread& thread : threads)
        thread.join();
    SetFitnessThreads(0);
    for (int i = 0; i < kCallers; ++i)
        EXPECT_EQ(callers[static_cast<size_t>(i)].wrong, 0) << "caller " << i;
}

TEST(FitnessThreadsTest, DefaultCountFollowsThePictureAndTheCores)
{
    struct Row {
        const char* name;
        int32_t width, height;
        int cores;
        int expected;
    };
    const Row rows[] = {
        {"a small picture takes one thread", 64, 64, 16, 1},
        {"a picture of a few bands' pixels", 128, 128, 16, 4},
        {"the demo's picture leaves a core to the rest", 256, 256, 16, 15},
        {"the demo's picture on many cores", 256, 256, 64, kMostDefaultFitnessThreads},
        {"a large picture stops at the useful most", 1024, 1024, 64, kMostDefaultFitnessThreads},
        {"two cores are both used", 256, 256, 2, 2},
        {"three cores leave one", 256, 256, 3, 2},
        {"one core", 256, 256, 1, 1},
        {"cores unknown", 256, 256, 0, 1},
        {"an empty picture", 0, 0, 16, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DefaultFitnessThreads(row.width, row.height, row.cores), row.expected);
    }
}

// Narrows the cores this process may run on to the first one it may use, while it lives (on Linux the
// calling thread's, which is what the process is asked for there), and restores them at its end.
class OnlyFirstAllowedCore {
public:
    OnlyFirstAllowedCore()
    {
#if defined(__linux__)
        if (sched_getaffinity(0, sizeof(saved_), &saved_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        narrowed_ = sched_setaffinity(0, sizeof(one), &one) == 0;
#elif defined(_WIN32)
        DWORD_PTR machine = 0;
        if (GetProcessAffinityMask(GetCurrentProcess(), &saved_, &machine) == 0 || saved_ == 0)
            return;
        narrowed_ = SetProcessAffinityMask(GetCurrentProcess(), saved_ & (~saved_ + 1)) != 0;
#endif
    }
    ~OnlyFirstAllowedCore()
    {
        if (!narrowed_)
            return;
#if defined(__linux__)
        sched_setaffinity(0, sizeof(saved_), &saved_);
#elif defined(_WIN32)
        SetProcessAffinityMask(GetCurrentProcess(), saved_);
#endif
    }
    OnlyFirstAllowedCore(const OnlyFirstAllowedCore&) = delete;
    OnlyFirstAllowedCore& operator=(const OnlyFirstAllowedCore&) = delete;

    bool Narrowed() const
    {
        return narrowed_;
    }

private:
#if defined(__linux__)
    cpu_set_t saved_{};
#elif defined(_WIN32)
    DWORD_PTR saved_ = 0;
#endif
    bool narrowed_ = false;
};

// The default count never exceeds the cores the process may use, which an affinity mask makes fewer than
// the machine has.
TEST(FitnessThreadsTest, UsableCoresAreThoseTheProcessMayRunOn)
{
    const int before = FitnessUsableCores();
    ASSERT_GE(before, 1);
    {
        const OnlyFirstAllowedCore narrowed;
        ASSERT_TRUE(narrowed.Narrowed()) << "the affinity could not be narrowed";
        EXPECT_EQ(FitnessUsableCores(), 1);
    }
    EXPECT_EQ(FitnessUsableCores(), before);
}

// Run only by the tests that set VELQUIN_THREADS, with the count it must give in VELQUIN_EXPECTED_THREADS
// ("default" for the picture's default): the variable is read once per process.
TEST(FitnessThreadsEnvironment, DISABLED_VariableSetsTheCountWhenItIsAWholeNumberInRange)
{
    const char* expected = std::getenv("VELQUIN_EXPECTED_THREADS");
    ASSERT_NE(expected, nullptr) << "run with VELQUIN_THREADS and VELQUIN_EXPECTED_THREADS set";
    const int count = std::string(expected) == "default" ? DefaultFitnessThreads(256, 256, FitnessUsableCores())
                                                         : std::atoi(expected);
    EXPECT_EQ(FitnessThreadsFor(256, 256), count);
    // The setting of the evaluation's header comes first.
    SetFitnessThreads(5);
    EXPECT_EQ(FitnessThreadsFor(256, 256), 5);
    SetFitnessThreads(0);
    EXPECT_EQ(FitnessThreadsFor(256, 256), count);
}

}  // namespace
