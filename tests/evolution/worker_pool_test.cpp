// The worker pool that shares a call's parts among threads: every part runs once, on no more threads than asked for,
// whether the workers are spinning, asleep or just started, and a call it cannot take runs nothing.
#include "evolution/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace {

struct PartLog {
    std::atomic<int> runs[kMaxPoolParts] = {};
    std::atomic<int> slotsUsed[kMaxPoolThreads] = {};
    std::atomic<int> badSlots{0};
    int threads = 0;

    // Each part returns a value of its own, so that a sum with a part missing or counted twice differs.
    static uint64_t Record(void* context, int part, int slot)
    {
        auto& log = *static_cast<PartLog*>(context);
        log.runs[part].fetch_add(1, std::memory_order_relaxed);
        if (slot < 0 || slot >= log.threads)
            log.badSlots.fetch_add(1, std::memory_order_relaxed);
        else
            log.slotsUsed[slot].fetch_add(1, std::memory_order_relaxed);
        return ValueOf(part);
    }
    static uint64_t ValueOf(int part) { return uint64_t{1} << (part % 64) | uint64_t(part) << 32; }
    static uint64_t SumOfAll(int parts)
    {
        uint64_t sum = 0;
        for (int part = 0; part < parts; ++part)
            sum += ValueOf(part);
        return sum;
    }
};

// Runs one job of run, which records its parts in a PartLog, and checks that each part ran exactly once,
// on a slot below the job's thread count.
void ExpectEveryPartOnceOnItsThreads(int parts, int threads, PartFunction run = PartLog::Record)
{
    SCOPED_TRACE(std::to_string(parts) + " parts on " + std::to_string(threads) + " threads");
    PartLog log;
    log.threads = threads;
    const std::optional<uint64_t> sum = RunParts(parts, threads, run, &log);
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(*sum, PartLog::SumOfAll(parts));
    for (int part = 0; part < parts; ++part)
        EXPECT_EQ(log.runs[part].load(), 1) << "part " << part;
    EXPECT_EQ(log.badSlots.load(), 0);
}

TEST(WorkerPool, EveryPartRunsOnceOnNoMoreThreadsThanAskedFor)
{
    // Growing and shrinking thread counts: workers started for a larger job sit out a smaller one.
    const struct {
        int parts;
        int threads;
    } jobs[] = {{2, 2}, {8, 8}, {3, 2}, {2, 8}, {64, 4}, {5, 3}, {kMaxPoolParts, 8}, {7, 7}, {2, 2}};
    for (const auto& job : jobs) {
        ExpectEveryPartOnceOnItsThreads(job.parts, job.threads);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(WorkerPool, SleepingWorkersAreWokenByTheNextJob)
{
    ExpectEveryPartOnceOnItsThreads(8, 8);
    // Long past the workers' spin, so that they block; the next jobs must still be done, by all threads.
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ExpectEveryPartOnceOnItsThreads(16, 8);
    }
}

TEST(WorkerPool, ACallerThatBlocksForAWorkersPartIsWoken)
{
    // A worker's part outlasts the caller's spin, so that the caller blocks until the worker reports. The
    // worker is kept spinning by the job just before, so that it claims its part before the caller can.
    const PartFunction slowOnWorkers = [](void* log, int part, int slot) {
        if (slot != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return PartLog::Record(log, part, slot);
    };
    for (int round = 0; round < 3; ++round) {
        ExpectEveryPartOnceOnItsThreads(4, 4);
        ExpectEveryPartOnceOnItsThreads(4, 4, slowOnWorkers);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(WorkerPool, CallsOutsideTheLimitsRunNothing)
{
    const struct {
        int parts;
        int threads;
    } refused[] = {{1, 4}, {0, 4}, {4, 1}, {4, 0}, {kMaxPoolParts + 1, 4}, {4, kMaxPoolThreads + 1}};
    for (const auto& call : refused) {
        SCOPED_TRACE(std::to_string(call.parts) + " parts on " + std::to_string(call.threads) + " threads");
        PartLog log;
        log.threads = kMaxPoolThreads;
        EXPECT_FALSE(RunParts(call.parts, call.threads, PartLog::Record, &log));
        for (int part = 0; part < 2; ++part)
            EXPECT_EQ(log.runs[part].load(), 0);
    }
}

TEST(WorkerPool, ASecondCallerWhileTheWorkersAreBusyIsTurnedAway)
{
    // The first job holds the workers until the test has tried a second one from another thread.
    struct Held {
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
    } held;
    std::thread first([&held] {
        RunParts(
            2, 2,
            [](void* context, int part, int) -> uint64_t {
                auto& state = *static_cast<Held*>(context);
                if (part != 0)
                    return 0;
                state.started.store(true);
                while (!state.release.load())
                    std::this_thread::yield();
                return 0;
            },
            &held);
    });
    while (!held.started.load())
        std::this_thread::yield();
    PartLog log;
    log.threads = 2;
    EXPECT_FALSE(RunParts(2, 2, PartLog::Record, &log));
    EXPECT_EQ(log.runs[0].load() + log.runs[1].load(), 0);
    held.release.store(true);
    first.join();
    ExpectEveryPartOnceOnItsThreads(2, 2);
}

}  // namespace
