#include "evolution/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "evolution/address_wait.h"

namespace {

// How long a thread that waits spins before it blocks: longer than the gap between two calls in a loop
// such as the evolution's, short enough that an idle program soon stops using the processor.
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

// What a job hands its threads: the function, its context, how many parts there are and how many of
// them are offered to a thread each, and the job's number, which the threads' reports carry.
struct Job {
    PartFunction run = nullptr;
    void* context = nullptr;
    uint32_t parts = 0;
    uint32_t firstParts = 0;
    uint64_t number = 0;
};

// Where one thread that waits for a change blocks. The waiter spins for kSpinTime, first with pauses and
// then giving the processor to any other thread that is ready (when threads outnumber free cores, the one
// being waited for may be among them), and then blocks on its sleeping flag (a wait on the flag's address, see address_wait.h). Whoever makes a change wakes
// the waiter when it is sleeping: each side stores, then fences, then looks at the other's word, so that
// either the waiter sees the change or the changer sees it sleeping, clears the flag and wakes it; the
// waiter blocks only while the flag is set, so a wake-up that comes before it blocks is not lost. The
// flag has a cache line of its own: the waiter reads what it waits on in its spin, and the changer's look
// at a flag on that line would have to fetch the line back.
struct Sleeper {
    alignas(64) std::atomic<uint32_t> sleeping{0};

    // Until done(), which reads what it waits on with acquire loads, returns true.
    template <class Done>
    void WaitUntil(const Done& done)
    {
        constexpr uint32_t kPauses = 512;
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t spins = 1;; ++spins) {
            if (done())
                return;
            if (spins < kPauses) {
                Relax();
                continue;
            }
            std::this_thread::yield();
            if (std::chrono::steady_clock::now() - start > kSpinTime)
                break;
        }
        for (;;) {
            sleeping.store(1, std::memory_order_relaxed);
            FullFence();
            if (done())
                break;
            // Until a changer has seen the flag and cleared it; its acquire makes that changer's change
            // visible to the next look.
            do
                WaitWhile(sleeping, 1u);
            while (sleeping.load(std::memory_order_acquire) != 0);
        }
        sleeping.store(0, std::memory_order_relaxed);
    }

    // After a change and a sequentially consistent fence, so that several changes can be made at the cost
    // of one fence.
    void WakeIfSleeping()
    {
        if (sleeping.load(std::memory_order_relaxed) == 0)
            return;
        sleeping.store(0, std::memory_order_release);
        WakeOne(sleeping);
    }
};

// A word that one thread changes and another waits on. What the changer hands over with the change shares
// the word's line, so that the waiter gets both in one transfer.
struct Signal {
    alignas(64) std::atomic<uint32_t> word{0};
    // A worker's ticket carries its job here, written before the word and read after it: a worker that
    // wakes finds all it needs on the one line it has just fetched.
    Job job;
    // The job's context again, for a worker to ask for the lines its part reads first before it has
    // claimed the part: read then, the job might already be the next one's, which only makes the request
    // useless.
    std::atomic<uintptr_t> context{0};
    Sleeper sleeper;

    template <class Done>
    uint32_t WaitFor(const Done& done)
    {
        uint32_t value = 0;
        sleeper.WaitUntil([this, &done, &value] {
            value = word.load(std::memory_order_acquire);
            return done(value);
        });
        return value;
    }

    void WakeIfSleeping() { sleeper.WakeIfSleeping(); }
};

// What a worker did for a job, on a line that only that worker writes: the parts it ran and the sum of
// their results, published by the job's number. Each worker reports once, when it has no part of the job
// left, and the caller adds the reports up: the parts finishing side by side on several cores then do
// not queue for one shared line, each bringing it over from the last, while the caller's look takes it
// back in between.
struct alignas(64) Report {
    std::atomic<uint64_t> job{0};
    std::atomic<uint32_t> parts{0};
    std::atomic<uint64_t> sum{0};
};

// The parts a thread ran and the sum of their results.
struct Tally {
    uint32_t parts = 0;
    uint64_t sum = 0;
    void Add(uint64_t result)
    {
        ++parts;
        sum += result;
    }
};

// Job numbers as the workers see them: 31 bits, wrapping.
constexpr uint32_t kJobMask = 0x7FFF'FFFF;

// A job's number, its count of parts and the next part to hand out one at a time, in one word, so that a
// claim made with a stale view of the word fails.
constexpr uint64_t JobWord(uint64_t job, uint64_t parts, uint64_t next)
{
    return job << 32 | parts << 16 | next;
}

// What the caller writes into a worker's ticket for a job: the job's number, shifted to make room for the
// flag that says the worker's first part (see CWorkerPool::Run) has been claimed.
constexpr uint32_t Ticket(uint32_t job)
{
    return job << 1;
}
constexpr uint32_t TicketJob(uint32_t ticket)
{
    return ticket >> 1;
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
        const uint32_t stop = Ticket(NextJob());
        for (auto& worker : workers_)
            worker->ticket.word.store(stop, std::memory_order_release);
        FullFence();
        for (auto& worker : workers_)
            worker->ticket.WakeIfSleeping();
        for (auto& worker : workers_)
            worker->thread.join();
    }

    // Part p of the first min(threads, parts) is offered to the thread of slot p, through that worker's
    // ticket, and the rest are handed out one at a time through one shared word. The threads set off at
    // once, and claims of their first parts through one word would wait for each other's cache line.
    std::optional<uint64_t> Run(int parts, int threads, PartFunction run, void* context)
    {
        if (busy_.exchange(true, std::memory_order_acquire))
            return std::nullopt;
        const int firstParts = std::min(threads, parts);
        const int helpers = firstParts - 1;
        while (static_cast<int>(workers_.size()) < helpers)
            Start();
        const uint32_t job = NextJob();
        const Job handed{run, context, static_cast<uint32_t>(parts), static_cast<uint32_t>(firstParts), jobs_};
        job_ = handed;
        // Publishes the job: whoever claims a part of it also sees job_.
        claim_.store(JobWord(job, static_cast<uint64_t>(parts), static_cast<uint64_t>(firstParts)),
                     std::memory_order_release);
        // Plain stores, which the processor sends out side by side, and one fence for all: the helpers
        // set off nearly at once.
        for (int i = 0; i < helpers; ++i) {
            Signal& ticket = workers_[static_cast<size_t>(i)]->ticket;
            ticket.job = handed;
            ticket.context.store(reinterpret_cast<uintptr_t>(context), std::memory_order_relaxed);
            ticket.word.store(Ticket(job), std::memory_order_release);
        }
        FullFence();
        for (int i = 0; i < helpers; ++i)
            workers_[static_cast<size_t>(i)]->ticket.WakeIfSleeping();
        Tally tally;
        tally.Add(handed.run(handed.context, 0, 0));
        RunSharedParts(0, job, tally);
        // The first parts of helpers that are late to wake.
        for (int i = 0; i < helpers; ++i)
            if (ClaimFirstPart(*workers_[static_cast<size_t>(i)], job))
                tally.Add(handed.run(handed.context, i + 1, 0));
        // Parts that workers claimed may still be running; each worker that ran any reports once.
        uint64_t reported = 0;  // a bit per helper whose report is in
        finished_.WaitUntil([&] {
            for (int i = 0; i < helpers; ++i) {
                const Report& report = workers_[static_cast<size_t>(i)]->report;
                if ((reported >> i & 1) == 0 && report.job.load(std::memory_order_acquire) == handed.number) {
                    reported |= uint64_t{1} << i;
                    tally.parts += report.parts.load(std::memory_order_relaxed);
                    tally.sum += report.sum.load(std::memory_order_relaxed);
                }
            }
            return tally.parts == handed.parts;
        });
        busy_.store(false, std::memory_order_release);
        return tally.sum;
    }

private:
    struct alignas(64) Worker {
        Signal ticket;  // Ticket() of the last job this worker is asked to help with, or of the stop
        Report report;
        std::thread thread;
    };

    uint32_t NextJob() { return static_cast<uint32_t>(++jobs_) & kJobMask; }

    void Start()
    {
        workers_.push_back(std::make_unique<Worker>());
        Worker& worker = *workers_.back();
        const int slot = static_cast<int>(workers_.size());
        worker.thread = std::thread([this, &worker, slot] { Serve(worker, slot); });
    }

    // Claims the first part that job number job offers to worker; fails once the worker or the caller has
    // claimed it, or once the worker's ticket belongs to a later job.
    static bool ClaimFirstPart(Worker& worker, uint32_t job)
    {
        uint32_t expected = Ticket(job);
        return worker.ticket.word.load(std::memory_order_relaxed) == expected &&
               worker.ticket.word.compare_exchange_strong(expected, Ticket(job) | 1, std::memory_order_relaxed);
    }

    // Claims and runs the parts of job number job that are handed out one at a time, until none is left, and
    // returns their job, or nothing when it ran none. A worker still here when the next job is published
    // leaves it alone, since that job may ask for fewer threads.
    std::optional<Job> RunSharedParts(int slot, uint32_t job, Tally& tally)
    {
        std::optional<Job> handed;
        uint64_t word = claim_.load(std::memory_order_acquire);
        for (;;) {
            if (static_cast<uint32_t>(word >> 32) != job)
                return handed;
            const uint64_t parts = word >> 16 & 0xFFFF;
            const uint64_t next = word & 0xFFFF;
            if (next >= parts)
                return handed;
            if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_acquire))
                continue;
            // The claim's acquire saw the job published with job_ written, and job_ stays until every part,
            // this one too, is reported.
            handed = job_;
            tally.Add(handed->run(handed->context, static_cast<int>(next), slot));
            word = claim_.load(std::memory_order_acquire);
        }
    }

    void Serve(Worker& worker, int slot)
    {
        uint32_t job = 0;
        for (;;) {
            const uint32_t ticket = worker.ticket.WaitFor([job](uint32_t ticket) { return TicketJob(ticket) != job; });
            job = TicketJob(ticket);
            if (stopping_.load(std::memory_order_acquire))
                return;
            // The claim below waits for the ticket's line to come back from the caller; the lines that the
            // part reads first are asked for meanwhile.
            const uintptr_t context = worker.ticket.context.load(std::memory_order_relaxed);
            for (const uintptr_t line : {uintptr_t{0}, uintptr_t{1}, static_cast<uintptr_t>(2 + slot)})
                __builtin_prefetch(reinterpret_cast<const void*>(context + 64 * line));
            // The ticket's acquire load saw the caller's release store, made after the ticket's job, job_
            // and claim_ were written for this job. The ticket's job is read only once the first part is
            // claimed: until that part is reported, the caller cannot hand out the next job and rewrite it.
            Tally tally;
            std::optional<Job> handed;
            if (ClaimFirstPart(worker, job)) {
                handed = worker.ticket.job;
                tally.Add(handed->run(handed->context, slot, slot));
            }
            // The shared word is looked at only where the job has parts to share: the caller has just
            // written it, and fetching it would hold up the report.
            if (!handed || handed->parts > handed->firstParts)
                if (const std::optional<Job> shared = RunSharedParts(slot, job, tally))
                    handed = shared;
            if (!handed)
                continue;
            // Once the job's number is in, the caller may return and hand out the next job: nothing of
            // this one is touched after it.
            worker.report.parts.store(tally.parts, std::memory_order_relaxed);
            worker.report.sum.store(tally.sum, std::memory_order_relaxed);
            worker.report.job.store(handed->number, std::memory_order_release);
            FullFence();
            finished_.WakeIfSleeping();
        }
    }

    std::vector<std::unique_ptr<Worker>> workers_;
    uint64_t jobs_ = 0;  // the number of the current job, written by the caller only
    // The current job, written before it is published.
    Job job_;
    alignas(64) std::atomic<uint64_t> claim_{0};
    Sleeper finished_;  // where the caller waits for the workers' reports
    alignas(64) std::atomic<bool> busy_{false};
    // Read by every worker after each wake, so apart from what the caller writes for each call.
    alignas(64) std::atomic<bool> stopping_{false};
};

CWorkerPool& Pool()
{
    static CWorkerPool pool;
    return pool;
}

}  // namespace

std::optional<uint64_t> RunParts(int parts, int threads, PartFunction run, void* context)
{
    if (parts < 2 || threads < 2 || parts > kMaxPoolParts || threads > kMaxPoolThreads)
        return std::nullopt;
    return Pool().Run(parts, threads, run, context);
}
