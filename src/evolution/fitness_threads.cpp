#include "evolution/fitness_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "evolution/fitness.h"

namespace {

// How long a thread that waits spins before it blocks: longer than the gap between two evaluations of
// the evolution loop, short enough that an idle program soon stops using the processor.
constexpr std::chrono::microseconds kSpinTime{200};

void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A full fence. ThreadSanitizer does not model fences; under it a sequentially consistent
// read-modify-write stands in, which on x86 is a full fence as well.
void FullFence()
{
#if defined(__SANITIZE_THREAD__)
    static std::atomic<uint32_t> word{0};
    word.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// A word that one thread changes and another waits on. The waiter spins for kSpinTime, first with
// pauses and then giving the processor to any other thread that is ready (when threads outnumber free
// cores, the one being waited for may be among them), and then blocks. Whoever changes the word wakes
// the waiter when it is sleeping: each side stores, then fences, then looks at the other's word, so that
// either the waiter sees the change or the changer sees it sleeping, and the mutex that the waiter holds
// from its last look until it blocks makes sure the wake-up is not lost.
struct Signal {
    std::atomic<uint32_t> word{0};
    std::atomic<uint32_t> sleeping{0};
    std::mutex mutex;
    std::condition_variable changed;

    template <class Done>
    uint32_t WaitFor(const Done& done)
    {
        constexpr uint32_t kPauses = 512;
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t spins = 1;; ++spins) {
            const uint32_t value = word.load(std::memory_order_acquire);
            if (done(value))
                return value;
            if (spins < kPauses) {
                Relax();
                continue;
            }
            std::this_thread::yield();
            if (std::chrono::steady_clock::now() - start > kSpinTime)
                break;
        }
        std::unique_lock<std::mutex> lock(mutex);
        sleeping.store(1, std::memory_order_relaxed);
        FullFence();
        uint32_t value = word.load(std::memory_order_acquire);
        while (!done(value)) {
            changed.wait(lock);
            value = word.load(std::memory_order_acquire);
        }
        sleeping.store(0, std::memory_order_relaxed);
        return value;
    }

    // After a change of the word and a sequentially consistent fence, so that several signals can be
    // changed at the cost of one fence.
    void WakeIfSleeping()
    {
        if (sleeping.load(std::memory_order_relaxed) == 0)
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
        }
        changed.notify_all();
    }
};

// A job's parts are claimed one at a time through one word: the job's number, its count of parts and the
// next part to hand out, so that a claim made with a stale view of the word fails.
constexpr uint64_t JobWord(uint64_t job, uint64_t parts, uint64_t next)
{
    return job << 32 | parts << 16 | next;
}

class CWorkerPool {
public:
    CWorkerPool() = default;
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Runs at process exit: every worker is woken, sees the stop and ends, and is joined.
    ~CWorkerPool()
    {
        stopping_.store(true, std::memory_order_relaxed);
        const auto stop = static_cast<uint32_t>(++jobs_);
        for (auto& worker : workers_)
            worker->ticket.word.store(stop, std::memory_order_release);
        FullFence();
        for (auto& worker : workers_)
            worker->ticket.WakeIfSleeping();
        for (auto& worker : workers_)
            worker->thread.join();
    }

    bool Run(int parts, int threads, PartFunction run, void* context)
    {
        if (busy_.exchange(true, std::memory_order_acquire))
            return false;
        const int helpers = std::min(threads, parts) - 1;
        while (static_cast<int>(workers_.size()) < helpers)
            Start();
        run_ = run;
        context_ = context;
        finished_.word.store(0, std::memory_order_relaxed);
        ++jobs_;
        // Publishes the job: whoever claims a part of it also sees run_ and context_.
        claim_.store(JobWord(jobs_, static_cast<uint64_t>(parts), 0), std::memory_order_release);
        // Plain stores, which the processor sends out side by side, and one fence for all: the helpers
        // set off nearly at once.
        for (int i = 0; i < helpers; ++i)
            workers_[static_cast<size_t>(i)]->ticket.word.store(static_cast<uint32_t>(jobs_),
                                                                std::memory_order_release);
        FullFence();
        for (int i = 0; i < helpers; ++i)
            workers_[static_cast<size_t>(i)]->ticket.WakeIfSleeping();
        RunClaimedParts(0, static_cast<uint32_t>(jobs_));
        // Parts that workers claimed may still be running.
        finished_.WaitFor([parts](uint32_t finished) { return finished == static_cast<uint32_t>(parts); });
        busy_.store(false, std::memory_order_release);
        return true;
    }

private:
    struct alignas(64) Worker {
        Signal ticket;  // the number of the last job this worker is asked to help with, or of the stop
        std::thread thread;
    };

    void Start()
    {
        workers_.push_back(std::make_unique<Worker>());
        Worker& worker = *workers_.back();
        const int slot = static_cast<int>(workers_.size());
        worker.thread = std::thread([this, &worker, slot] { Serve(worker, slot); });
    }

    // Claims and runs parts of job number job (its lower 32 bits) until none is left. A part counts as
    // finished only after it has run, so the job, and what run_ and context_ point at, lives until then.
    // A worker still here when the next job is published leaves it alone, since that job may ask for
    // fewer threads.
    void RunClaimedParts(int slot, uint32_t job)
    {
        uint64_t word = claim_.load(std::memory_order_acquire);
        for (;;) {
            if (static_cast<uint32_t>(word >> 32) != job)
                return;
            const uint64_t parts = word >> 16 & 0xFFFF;
            const uint64_t next = word & 0xFFFF;
            if (next >= parts)
                return;
            if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_acquire))
                continue;
            run_(context_, static_cast<int>(next), slot);
            // The read-modify-write is a full fence, as WakeIfSleeping needs.
            if (finished_.word.fetch_add(1, std::memory_order_seq_cst) + 1 == parts)
                finished_.WakeIfSleeping();
            word = claim_.load(std::memory_order_acquire);
        }
    }

    void Serve(Worker& worker, int slot)
    {
        uint32_t seen = 0;
        for (;;) {
            seen = worker.ticket.WaitFor([seen](uint32_t ticket) { return ticket != seen; });
            if (stopping_.load(std::memory_order_acquire))
                return;
            RunClaimedParts(slot, seen);
        }
    }

    std::vector<std::unique_ptr<Worker>> workers_;
    uint64_t jobs_ = 0;  // the number of the current job, written by the caller only
    PartFunction run_ = nullptr;
    void* context_ = nullptr;
    alignas(64) std::atomic<uint64_t> claim_{0};
    alignas(64) Signal finished_;  // parts of the current job that have run
    alignas(64) std::atomic<bool> busy_{false};
    std::atomic<bool> stopping_{false};
};

CWorkerPool& Pool()
{
    static CWorkerPool pool;
    return pool;
}

}  // namespace

bool RunParts(int parts, int threads, PartFunction run, void* context)
{
    if (parts < 2 || threads < 2 || parts > kMaxFitnessParts || threads > kMaxFitnessThreads)
        return false;
    return Pool().Run(parts, threads, run, context);
}
