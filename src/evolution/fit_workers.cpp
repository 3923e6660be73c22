#include "evolution/fit_workers.h"

CFitWorkers::CFitWorkers(int threads)
{
    for (int thread = 1; thread < threads; ++thread)
        workers.emplace_back([this, thread] { WorkerLoop(thread); });
}

CFitWorkers::~CFitWorkers()
{
    stopping.store(true);
    generation.fetch_add(1);
    generation.notify_all();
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
    // The release of the new generation publishes the task and its count to the workers.
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
    TakeTasks(0);
    for (int busy = busyWorkers.load(std::memory_order_acquire); busy != 0;
         busy = busyWorkers.load(std::memory_order_acquire))
        busyWorkers.wait(busy, std::memory_order_acquire);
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
        // A short spin first: the next call usually follows within microseconds, and waking from a
        // blocked wait costs more than that.
        uint32_t now = generation.load(std::memory_order_acquire);
        for (int spin = 0; spin < 20'000 && now == seen; ++spin)
            now = generation.load(std::memory_order_acquire);
        while (now == seen) {
            generation.wait(seen, std::memory_order_acquire);
            now = generation.load(std::memory_order_acquire);
        }
        seen = now;
        if (stopping.load())
            return;
        TakeTasks(thread);
        if (busyWorkers.fetch_sub(1, std::memory_order_acq_rel) == 1)
            busyWorkers.notify_one();
    }
}
