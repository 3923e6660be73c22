// The fast evaluation shared among threads: bands of pairs of rows paced to their threads, claimed a
// chunk at a time, and taken over in halves by threads that are done.
#include "evolution/fitness_bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "evolution/fitness.h"
#include "evolution/worker_pool.h"

namespace FitnessDetail {

namespace {

static_assert(kMaxFitnessThreads <= kMaxPoolThreads && kMaxFitnessThreads <= kMaxPoolParts,
              "a band per thread, a thread of the pool each");

std::atomic<uint64_t> bandsTakenOver{0};

// A thread takes over the back half of another's band only where that half has at least this many pairs:
// the taker looks at every circle once more, which costs about as much as a pair of rows.
constexpr uint32_t kLeastPairsTaken = 4;

// How fast the thread of each slot got through the pairs of rows of its evaluations, from the start of the
// call to its end, in pairs per second, smoothed over calls; 0 before its first one. On a shared machine
// some cores run markedly slower than others for seconds at a time, and a thread woken late has less
// time: each band is sized to its thread's pace, so that the threads finish together instead of most of
// them waiting for the slowest.
// Only the caller that holds sharedBusy reads and writes them.
float slotPaces[kMaxFitnessThreads];

// Whoever holds it may run a shared evaluation: it owns the paces, the slots' records and sharedScratch.
std::atomic<bool> sharedBusy{false};

// One scratch per slot of a shared evaluation, in static storage as the solo scratches are
// (fitness_range.cpp).
Scratch sharedScratch[kMaxFitnessThreads];

// What the thread of a slot did in the last shared evaluation it had a part in, on a line of its own that
// only that thread writes: the evaluation's number, the pairs it finished and how long after the call's
// start. The caller folds them into the paces at the start of the next call, having asked for the lines
// as the last one ended, so that they do not hold up the call that wrote them.
struct alignas(64) SlotRecord {
    uint64_t call = 0;
    int32_t pairs = 0;
    float seconds = 0.0f;
};
SlotRecord slotRecords[kMaxFitnessThreads];
uint64_t sharedCalls = 0;   // shared evaluations so far, counted by the holder of sharedBusy
int lastSharedThreads = 0;  // the thread count of the last one

// The first pair of each band, and the picture's pair count after the last, for 1 <= bands <= pairs:
// band b gets a share of the pairs in proportion to paces[b], and at least one. Without usable paces
// (nullptr, or any not a positive number) the bands differ by at most one pair.
void SplitByPace(const float* paces, int bands, uint32_t pairs, uint32_t* starts)
{
    double total = 0;
    for (int b = 0; paces != nullptr && b < bands; ++b) {
        if (!(paces[b] > 0.0f) || !std::isfinite(paces[b])) {
            total = 0;
            break;
        }
        total += paces[b];
    }
    // Band b may end no later than leaves a pair for each band after it; since bands <= pairs, it can
    // always have one itself.
    starts[0] = 0;
    const double pairsPerPace = pairs / (total > 0 ? total : bands);
    double before = 0;
    for (int b = 0; b + 1 < bands; ++b) {
        before += total > 0 ? paces[b] : 1.0;
        const auto end = static_cast<uint32_t>(before * pairsPerPace + 0.5);
        const auto left = static_cast<uint32_t>(bands - 1 - b);
        starts[b + 1] = std::clamp(end, starts[b] + 1, pairs - left);
    }
    starts[bands] = pairs;
}

// One evaluation split into bands of whole pairs of rows, one per thread, done side by side. A thread
// starts with the band of its own slot when that one is still free, so that between calls each band's
// rows stay in the cache of the core that writes them. A thread that is done takes over the back half
// of the band with the most pairs left, again and again, so that threads which run slower than their
// pace foretold (woken late, or sharing a core on a crowded machine) leave their rows to the others.
// It is laid out as RunParts expects: what every thread reads, on its first two cache lines, and then a
// line for each band, so that band b lies on line 2 + b, where the worker of slot b starts.
struct SharedEvaluation {
    // What the threads only read.
    alignas(64) Kernels kernels;
    const Genome* genome;
    const CPixelImage* target;
    CPixelImage* rendering;
    Scratch* scratch;              // one per slot
    int bands;                     // 1 .. the picture's pairs of rows
    bool backHalvesFirst = false;  // for tests: every piece's back half is split off and done first
    bool measurePace = false;      // each thread notes its pairs and time in its slot's record
    uint64_t call = 0;             // the evaluation's number, for the records
    std::chrono::steady_clock::time_point start;
    // Room for the most bands, of which only those in use are made: an evaluation is set up for every
    // call, and clearing the rest of the room took about as long as a thread's wake-up.
    union BandRoom {
        BandRoom() {}
        ~BandRoom() {}
        Band band[kMaxFitnessThreads];
    } room;

    // Bands sized by SplitByPace.
    SharedEvaluation(const Kernels& kernels, const Genome& genome, const CPixelImage& target, CPixelImage& rendering,
                     Scratch* scratch, int bands, const float* paces)
        : kernels(kernels), genome(&genome), target(&target), rendering(&rendering), scratch(scratch), bands(bands)
    {
        uint32_t starts[kMaxFitnessThreads + 1];
        SplitByPace(paces, bands, static_cast<uint32_t>(PairsOf(target)), starts);
        for (int b = 0; b < bands; ++b)
            new (&room.band[b]) Band(Band::Word(starts[b], starts[b + 1]));
    }

    // A band that no call has started on, the slot's own first. There are as many calls as bands, and
    // each takes one, so a call always finds one.
    int TakeBand(int slot)
    {
        for (int i = 0; i < bands; ++i) {
            const int b = (slot + i) % bands;
            if (!room.band[b].taken.load(std::memory_order_relaxed) &&
                !room.band[b].taken.exchange(true, std::memory_order_relaxed))
                return b;
        }
        return -1;
    }

    // Does what is left of a band, a chunk of pairs at a time, until its claims fail. A record, when given, is
    // started for this call once the first pairs are claimed (see Run).
    uint64_t Work(Scratch& work, Band& own, SlotRecord* record = nullptr)
    {
        const uint64_t word = own.word.load(std::memory_order_relaxed);
        const uint32_t first = Band::Next(word);
        const uint32_t claimedEnd = own.Claim(first, kPairsPerClaim);
        if (record != nullptr && record->call != call)
            *record = {call, 0, 0.0f};
        if (claimedEnd == first)
            return 0;
        const RowRange rows{static_cast<int32_t>(2 * first),
                            static_cast<int32_t>(std::min<int64_t>(2 * int64_t{Band::End(word)}, target->height))};
        uint64_t total = 0;
        if (backHalvesFirst) {
            // As a thread that takes over the band's back half right after this first claim would, and
            // finishes it first.
            Band piece;
            if (TakeBackHalf(own, own.word.load(std::memory_order_relaxed), piece))
                total += Work(work, piece);
        }
        return total +
               ScoreRows(work, kernels, *genome, *target, *rendering, rows, &own, static_cast<int32_t>(claimedEnd));
    }

    // Moves the back half of the pairs left in band, seen as word, into own, which is done; false when
    // that half is too small to be worth it or band has changed since.
    static bool TakeBackHalf(Band& band, uint64_t word, Band& own)
    {
        const uint32_t end = Band::End(word);
        const uint32_t taken = Band::Left(word) / 2;
        if (taken < kLeastPairsTaken || !band.word.compare_exchange_strong(
                                            word, Band::Word(Band::Next(word), end - taken), std::memory_order_relaxed))
            return false;
        own.word.store(Band::Word(end - taken, end), std::memory_order_relaxed);
        bandsTakenOver.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Takes over the back half of the band with the most pairs left; false when no band has enough left
    // to be worth it.
    bool TakeOver(Band& own)
    {
        for (;;) {
            Band* most = nullptr;
            uint64_t mostWord = 0;
            uint32_t mostLeft = 0;
            for (int b = 0; b < bands; ++b) {
                const uint64_t word = room.band[b].word.load(std::memory_order_relaxed);
                const uint32_t left = Band::Left(word);
                if (left > mostLeft) {
                    most = &room.band[b];
                    mostWord = word;
                    mostLeft = left;
                }
            }
            if (mostLeft / 2 < kLeastPairsTaken)
                return false;
            if (TakeBackHalf(*most, mostWord, own))
                return true;
        }
    }

    // The score of the rows done, a band's and those taken over.
    static uint64_t Run(void* context, int, int slot)
    {
        auto& evaluation = *static_cast<SharedEvaluation*>(context);
        const int b = evaluation.TakeBand(slot);
        if (b < 0)
            return 0;
        Band& own = evaluation.room.band[b];
        Scratch& work = evaluation.scratch[slot];
        work.pairsDone = 0;
        // The caller read the record's line after the last call, so a store to it waits for the line to
        // come back, and so does the next locked instruction. The record is started between the first
        // claim and the preparation of the rows, where nothing waits for it, and its line is here again
        // when the figures go in at the end, just before this part is counted as finished.
        SlotRecord* record = evaluation.measurePace ? &slotRecords[slot] : nullptr;
        uint64_t score = evaluation.Work(work, own, record);
        while (evaluation.TakeOver(own))
            score += evaluation.Work(work, own);
        if (record != nullptr) {
            // A slot that runs several parts (the caller, taking over a late worker's) counts all their
            // pairs over its longest time.
            record->pairs += work.pairsDone;
            record->seconds =
                std::max(record->seconds,
                         std::chrono::duration<float>(std::chrono::steady_clock::now() - evaluation.start).count());
        }
        return score;
    }
};
static_assert(offsetof(SharedEvaluation, room) == 2 * 64 && sizeof(Band) == 64,
              "each band on line 2 + b of the evaluation");

// Folds each slot's pace in the last shared evaluation into its smoothed pace, a quarter at a time:
// quick to follow a core that slows down, steady against a single late wake. A slot whose record is
// older had no part in it. By the holder of sharedBusy.
void FoldLastPaces()
{
    for (int slot = 0; slot < lastSharedThreads; ++slot) {
        const SlotRecord& record = slotRecords[slot];
        if (record.call != sharedCalls || record.pairs <= 0 || !(record.seconds > 0.0f))
            continue;
        const float pace = static_cast<float>(record.pairs) / record.seconds;
        const float before = slotPaces[slot];
        slotPaces[slot] = before > 0.0f ? before + (pace - before) * 0.25f : pace;
    }
}

}  // namespace

std::optional<uint64_t> ScoreInSharedBands(const Kernels& kernels, const Genome& genome, const CPixelImage& target,
                                           CPixelImage& rendering, int threads)
{
    if (sharedBusy.exchange(true, std::memory_order_acquire))
        return std::nullopt;
    FoldLastPaces();
    SharedEvaluation evaluation(kernels, genome, target, rendering, sharedScratch, threads, slotPaces);
    evaluation.measurePace = true;
    evaluation.call = ++sharedCalls;
    evaluation.start = std::chrono::steady_clock::now();
    const std::optional<uint64_t> total = RunParts(evaluation.bands, threads, SharedEvaluation::Run, &evaluation);
    if (total) {
        lastSharedThreads = threads;
        // The workers' records, for the next call's FoldLastPaces.
        for (int slot = 1; slot < threads; ++slot)
            __builtin_prefetch(&slotRecords[slot]);
    }
    sharedBusy.store(false, std::memory_order_release);
    return total;
}

uint64_t ScoreInBandsAlone(const Kernels& kernels, const Genome& genome, const CPixelImage& target,
                           CPixelImage& rendering, int bands, bool backHalvesFirst, const float* paces)
{
    auto scratch = std::make_unique<Scratch>();
    SharedEvaluation evaluation(kernels, genome, target, rendering, scratch.get(), bands, paces);
    evaluation.backHalvesFirst = backHalvesFirst;
    // Every call on slot 0, the only scratch here.
    uint64_t total = 0;
    for (int part = 0; part < evaluation.bands; ++part)
        total += SharedEvaluation::Run(&evaluation, part, 0);
    return total;
}

}  // namespace FitnessDetail

uint64_t FitnessBandsTakenOver()
{
    return FitnessDetail::bandsTakenOver.load(std::memory_order_relaxed);
}
