#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The fitting method's worker threads: a call hands out numbered tasks to the calling thread and the
// workers, each task to exactly one of them, and returns once every task is done. Which thread does a
// task is left to timing, so a task's result must depend on its number alone.
class CFitWorkers {
public:
    // threads counts the calling thread: 1 starts no worker.
    explicit CFitWorkers(int threads);
    ~CFitWorkers();

    CFitWorkers(const CFitWorkers&) = delete;
    CFitWorkers& operator=(const CFitWorkers&) = delete;

    int Threads() const { return static_cast<int>(workers.size()) + 1; }

    // Runs task(index, thread) for every index in [0, count); thread is 0 for the caller and 1 ..
    // Threads() - 1 for the workers, so that each can use scratch space of its own.
    void Run(int count, const std::function<void(int index, int thread)>& task);

private:
    void WorkerLoop(int thread);
    void TakeTasks(int thread);

    std::vector<std::thread> workers;
    const std::function<void(int, int)>* current = nullptr;
    int taskCount = 0;
    std::atomic<uint32_t> generation{0};
    std::atomic<int> nextTask{0};
    std::atomic<int> busyWorkers{0};
    std::atomic<bool> stopping{false};
    // Blocking waits go through one mutex and its condition variables, not through waits on the atomics:
    // where those share a table of waiters (MinGW's runtime), a notification for one atomic may wake a
    // waiter of another, and the one it was meant for sleeps on.
    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable finished;
};
