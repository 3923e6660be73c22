// The evaluation's entry points and thread policy: the candidate's score, callers on several threads at
// once, and the thread count by default, by the process's cores and by the environment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "fitness_cases.h"
#include "image/pixel_image.h"

namespace {

using fitness_cases::FillRandom;
using fitness_cases::GuardedImage;
using fitness_cases::RandomGenome;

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
