#include "evolution/fit_workers.h"

namespace {

// Loads of a word before a thread blocks: the next call usually follows within microseconds, and waking
// from a blocked wait costs more than that.
constexpr int kSpins = 20'000;

}  // namespace

CFitWorkers::CFitWorkers(int threads)
{
    for (int thread = 1; thread < threads; ++thread)
        workers.emplace_back([this, thread] { WorkerLoop(thread); });
}

CFitWorkers::~CFitWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping.store(true);
        generation.fetch_add(1);
    }
    started.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void CFitWorkers::Run(int count, const std::function<void(int index, int thread)>& task)
{
    if (workers.empty()) {
        for (int index = 0; index < count; ++index)
            task(index, 0);
        return;
    }
    current = &task;
    taskCount = count;
    nextTask.store(0);
    busyWorkers.store(static_cast<int>(workers.size()));
    {
        // The new generation, published under the lock, carries the task and its count to the workers.
        const std::lock_guard<std::mutex> lock(mutex);
        generation.fetch_add(1, std::memory_order_release);
    }
    started.notify_all();
    TakeTasks(0);
    for (int spin = 0; spin < kSpins; ++spin)
        if (busyWorkers.load(std::memory_order_acquire) == 0)
            return;
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return busyWorkers.load(std::memory_order_acquire) == 0; });
}

void CFitWorkers::TakeTasks(int thread)
{
    for (int index = nextTask.fetch_add(1); index < taskCount; index = nextTask.fetch_add(1))
        (*current)(index, thread);
}

void CFitWorkers::WorkerLoop(int thread)
{
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = generation.load(std::memory_order_acquire);
        for (int spin = 0; spin < kSpins && now == seen; ++spin)
            now = generation.load(std::memory_order_acquire);
        if (now == seen) {
            std::unique_lock<std::mutex> lock(mutex);
            started.wait(lock, [this, seen] { return generation.load(std::memory_order_acquire) != seen; });
            now = generation.load(std::memory_order_acquire);
        }
        seen = now;
        if (stopping.load())
            return;
        TakeTasks(thread);
        if (busyWorkers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Under the lock, so that the caller either sees the count at 0 or already waits.
            const std::lock_guard<std::mutex> lock(mutex);
            finished.notify_one();
        }
    }
}
