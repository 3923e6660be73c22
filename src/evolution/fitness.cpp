// The fast exact evaluation: the same rendering bytes and score as the per-pixel reference, for every
// genome, from column spans instead of per-pixel circle tests, in bands of rows shared among threads.
#include "evolution/fitness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "evolution/fitness_kernels.h"
#include "evolution/fitness_threads.h"

namespace {

// Scratch space of one thread of an evaluation: grows with the image and is reused by every later call.
struct Scratch {
    std::vector<uint32_t> differences;      // two pairs of rows of PairDifferenceWords(width)
    int32_t clearedWidth = -1;              // the width for which columns 0 .. width of both are zero
    int32_t pairsDone = 0;                  // pairs of rows finished since the counter was last reset
    std::vector<int32_t> spans;             // (start, stop) of every prepared circle's rows
    std::vector<int32_t> startingFirst;     // per pair of rows, the first circle whose first row is in it, or -1
    std::vector<int32_t> endingFirst;       // per pair of rows, the first circle whose last row is in it, or -1
    std::vector<uint8_t> spareRow;          // the missing second row of an odd height's last pair: a black
                                            // target, then the rendering that nobody reads
    std::vector<uint32_t> wholeRowChanges;  // per pair of rows, four words: the change of the colour that
                                            // covers whole rows there
    // A circle may be split into the rows above and below its whole rows, never active in the same pair.
    SpanCircle circles[2 * kCircleCount];
    SpanCircle* active[kCircleCount];  // active circles with a span table
    DirectCircles direct;              // active circles whose spans are computed row by row
};

// Scratch space lives in static storage rather than per thread: destructors of thread-local objects run at
// thread exit, which not every platform's runtime orders safely with the release of its thread storage.
// One scratch per slot of a shared evaluation (used only by the caller that holds sharedBusy), and a few
// for evaluations done alone, each taken by one caller at a time, so that callers on several threads of
// their own each reuse one.
Scratch sharedScratch[kMaxFitnessThreads];
constexpr int kSoloScratches = 8;
Scratch soloScratch[kSoloScratches];
std::atomic<bool> soloScratchBusy[kSoloScratches];

// The kernels of one evaluation, chosen by the calling thread for every thread that shares it.
struct Kernels {
    bool portable;
    ComputeSpansFunction computeSpans;  // dispatched only
    AddSpanPairsFunction addSpans;
    AddDirectPairsFunction addDirect;  // dispatched only
    FinishRowPairFunction finishRows;
};

Kernels ChooseKernels(FitnessPath path)
{
    if (path == FitnessPath::Portable)
        return {true, nullptr, AddSpanPairsPortable, nullptr, FinishRowPairPortable};
    const DispatchedSpanKernels spans = ChooseDispatchedSpanKernels();
    return {false, spans.computeSpans, spans.addSpans, spans.addDirect, ChooseDispatchedFinishRowPair()};
}

// The rows firstRow .. lastRow - 1 of one evaluation; firstRow is even, so that the pairs of rows are
// those of the whole picture: pair p holds rows 2 p and 2 p + 1.
struct RowRange {
    int32_t firstRow;
    int32_t endRow;
    int32_t FirstPair() const { return firstRow / 2; }
    int32_t Pairs() const { return (endRow - firstRow + 1) / 2; }
};

// The pairs of rows (numbered as in the picture) that a circle covers from column 0 to the last one, in
// both rows.
struct WholeRows {
    int32_t firstPair;
    int32_t lastPair;  // below firstPair when there is none
};

// A circle covers a whole row where its half-width h = isqrt(radius^2 - dy^2 - 1) reaches both sides,
// h >= need = max(x, width - 1 - x): where dy^2 <= radius^2 - 1 - need^2. Only pairs with both rows in
// firstRow .. lastRow count, so that the missing row of an odd height stays black.
WholeRows WholeRowsOf(const Circle& circle, int64_t firstRow, int64_t lastRow, int32_t width)
{
    const int64_t x = circle.x;
    const int64_t need = std::max<int64_t>(x, width - 1 - x);
    if (need >= circle.radius)
        return {0, -1};
    const uint64_t radiusSquared = static_cast<uint64_t>(circle.radius) * static_cast<uint64_t>(circle.radius);
    const auto reach = static_cast<int64_t>(IntegerSquareRoot(radiusSquared - 1 - static_cast<uint64_t>(need * need)));
    const int64_t first = std::max<int64_t>(circle.y - reach, firstRow);
    const int64_t last = std::min<int64_t>(circle.y + reach, lastRow);
    if (first > last)
        return {0, -1};
    return {static_cast<int32_t>((first + 1) / 2), static_cast<int32_t>((last + 1) / 2 - 1)};
}

// Gathers the circles that reach the rows and colour something, computes their spans row by row and
// lists them by the pairs of rows where they start and end. A circle's whole rows take no spans: its
// colour goes into the whole-row changes instead, and the circle is kept for the rows above and below.
// Lists and changes are indexed by pair within the range.
void PrepareCircles(Scratch& work, const Genome& genome, int32_t width, RowRange rows, const Kernels& kernels)
{
    const size_t pairs = static_cast<size_t>(rows.Pairs());
    const int32_t firstPair = rows.FirstPair();
    if (work.wholeRowChanges.size() < 4 * (pairs + 1))
        work.wholeRowChanges.resize(4 * (pairs + 1));
    std::fill(work.wholeRowChanges.begin(), work.wholeRowChanges.begin() + static_cast<std::ptrdiff_t>(4 * (pairs + 1)),
              0u);

    if (work.endingFirst.size() < pairs) {
        work.startingFirst.resize(pairs);
        work.endingFirst.resize(pairs);
    }
    std::fill(work.startingFirst.begin(), work.startingFirst.begin() + static_cast<std::ptrdiff_t>(pairs), -1);
    std::fill(work.endingFirst.begin(), work.endingFirst.begin() + static_cast<std::ptrdiff_t>(pairs), -1);

    // Circles that need span tables, filled once the tables' total size is known.
    struct Tabled {
        const Circle* circle;
        int index;
    };
    Tabled tabled[2 * kCircleCount];
    int tabledCount = 0;
    size_t spanRows = 0;
    // Prepares the range's next circle and lists it by the pairs where it starts and ends; a direct
    // circle is then done, another gets its spans later.
    int count = 0;
    const auto keep = [&](const Circle& circle, int64_t firstRow, int64_t lastRow, bool direct) {
        const int i = count++;
        SpanCircle& prepared = work.circles[i];
        prepared.colour[0] = static_cast<uint32_t>(circle.red);
        prepared.colour[1] = static_cast<uint32_t>(circle.green);
        prepared.colour[2] = static_cast<uint32_t>(circle.blue);
        prepared.colour[3] = 0;
        prepared.firstRow = static_cast<int32_t>(firstRow);
        prepared.lastRow = static_cast<int32_t>(lastRow);
        prepared.activeSlot = -1;
        const size_t startingPair = static_cast<size_t>(prepared.firstRow / 2 - firstPair);
        prepared.nextStarting = work.startingFirst[startingPair];
        work.startingFirst[startingPair] = i;
        const size_t endingPair = static_cast<size_t>(prepared.lastRow / 2 - firstPair);
        prepared.nextEnding = work.endingFirst[endingPair];
        work.endingFirst[endingPair] = i;
        prepared.direct = direct;
        prepared.x = circle.x;
        prepared.y = circle.y;
        prepared.limit = direct ? circle.radius * circle.radius - 1 : 0;
        prepared.spans = nullptr;
        if (direct)
            return;
        tabled[tabledCount++] = {&circle, i};
        spanRows += static_cast<size_t>(lastRow - firstRow + 1) + 2;
    };
    for (const Circle& circle : genome.circles) {
        // Covered rows are y - reach <= py <= y + reach, covered columns likewise. Most circles miss a band
        // of rows, so that is asked first, in one comparison: whether y + reach - firstRow lies in
        // 0 .. endRow - 1 - firstRow + 2 reach. A radius of 0 or less may pass it; any other circle that
        // passes covers at least one of the rows.
        const int64_t reach = static_cast<int64_t>(circle.radius) - 1;
        if (static_cast<uint64_t>(static_cast<int64_t>(circle.y) + reach - rows.firstRow) >
            static_cast<uint64_t>(int64_t{rows.endRow} - 1 - rows.firstRow + 2 * reach))
            continue;
        if (circle.radius <= 0 || (circle.red == 0 && circle.green == 0 && circle.blue == 0))
            continue;
        const int64_t firstRow = std::max<int64_t>(static_cast<int64_t>(circle.y) - reach, rows.firstRow);
        const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(circle.y) + reach, rows.endRow - 1);
        if (static_cast<int64_t>(circle.x) + reach < 0 || static_cast<int64_t>(circle.x) - reach > width - 1)
            continue;
        const bool direct = !kernels.portable && circle.radius <= kDirectRadiusLimit;
        const WholeRows whole = WholeRowsOf(circle, firstRow, lastRow, width);
        if (whole.firstPair > whole.lastPair) {
            keep(circle, firstRow, lastRow, direct);
            continue;
        }
        const uint32_t colour[3] = {static_cast<uint32_t>(circle.red), static_cast<uint32_t>(circle.green),
                                    static_cast<uint32_t>(circle.blue)};
        for (int c = 0; c < 3; ++c) {
            work.wholeRowChanges[4 * static_cast<size_t>(whole.firstPair - firstPair) + c] += colour[c];
            work.wholeRowChanges[4 * static_cast<size_t>(whole.lastPair + 1 - firstPair) + c] -= colour[c];
        }
        if (firstRow < 2 * int64_t{whole.firstPair})
            keep(circle, firstRow, 2 * int64_t{whole.firstPair} - 1, direct);
        if (2 * int64_t{whole.lastPair} + 2 <= lastRow)
            keep(circle, 2 * int64_t{whole.lastPair} + 2, lastRow, direct);
    }
    // Each table's spans get an empty one before and after.
    if (work.spans.size() < 2 * spanRows)
        work.spans.resize(2 * spanRows);
    int32_t* spans = work.spans.data();
    for (int t = 0; t < tabledCount; ++t) {
        const Circle& circle = *tabled[t].circle;
        SpanCircle& prepared = work.circles[tabled[t].index];
        const int32_t rowCount = prepared.lastRow - prepared.firstRow + 1;
        const int64_t firstDy = static_cast<int64_t>(prepared.firstRow) - circle.y;
        *spans++ = width;
        *spans++ = width;
        const bool simdExact = circle.radius <= kSimdSpanRadiusLimit && circle.x <= kSimdSpanCentreLimit &&
                               circle.x >= -kSimdSpanCentreLimit;
        if (!kernels.portable && simdExact)
            kernels.computeSpans(circle.x, circle.radius, static_cast<int32_t>(firstDy), rowCount, width, spans);
        else
            ComputeSpansPortable(circle.x, circle.radius, firstDy, rowCount, width, spans);
        prepared.spans = spans;
        spans += 2 * static_cast<size_t>(rowCount);
        *spans++ = width;
        *spans++ = width;
    }
}

size_t RowBytes(const CPixelImage& image)
{
    return static_cast<size_t>(image.width) * 3;
}

// Pairs of rows, the last one of an odd height having one row.
int PairsOf(const CPixelImage& image)
{
    return image.height / 2 + image.height % 2;
}

// Pairs of rows still to be done in a band of a shared evaluation, pairs next .. end - 1, in one word:
// the thread that works through the band claims them in chunks from the front, and a thread with nothing
// left to do takes over the back half by moving the end, so no pair is ever done twice or left out. Pair
// numbers are those of the picture.
struct alignas(64) Band {
    Band() = default;
    explicit Band(uint64_t word) : word(word) {}

    std::atomic<uint64_t> word{0};
    std::atomic<bool> taken{false};  // a thread has started on the band (the bands of an evaluation only)

    static constexpr uint64_t Word(uint32_t next, uint32_t end) { return uint64_t{next} << 32 | end; }
    static uint32_t Next(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
    static uint32_t End(uint64_t word) { return static_cast<uint32_t>(word); }
    static uint32_t Left(uint64_t word) { return End(word) > Next(word) ? End(word) - Next(word) : 0; }

    // Claims up to count pairs from pair on, when pair is the band's next one; returns the end of the
    // pairs claimed, pair itself when none is left.
    uint32_t Claim(uint32_t pair, uint32_t count)
    {
        uint64_t word = this->word.load(std::memory_order_relaxed);
        while (Next(word) == pair && pair < End(word)) {
            const uint32_t end = std::min(End(word), pair + count);
            if (this->word.compare_exchange_weak(word, Word(end, End(word)), std::memory_order_relaxed))
                return end;
        }
        return pair;
    }
};

// Pairs claimed at a time from a band. A claim is a locked instruction, which waits until the rows just
// written have left the thread's store buffer: with claims of 4, a band of 16 pairs took about 3 % longer
// than with one claim for all. A thread that takes over part of a band, which an evaluation of the demo
// needs about once in a hundred, finds a larger band's back half still there.
constexpr uint32_t kPairsPerClaim = 16;

// Renders and measures the rows of one range. Without a band, every pair of the range is done; with
// one, the pairs up to claimedEnd have been claimed from it, and later ones are done only as far as they
// can be claimed in turn, so the range may end early. Vector steps never write past the last pair
// claimed, so that ranges may be done side by side.
uint64_t ScoreRows(Scratch& work, const Kernels& kernels, const Genome& genome, const CPixelImage& target,
                   CPixelImage& rendering, RowRange rows, Band* band = nullptr, int32_t claimedEnd = 0)
{
    const int32_t width = target.width;

    // Two pairs of difference rows: the spans of the next pair go into one while the other is summed, so
    // that the vector loads of a pair never wait for the scalar stores just made into it. Each pass leaves
    // the differences it reads at zero again, and every pair whose spans go in is finished, so the rows
    // need clearing only when they are new or laid out for another width.
    const size_t pairWords = PairDifferenceWords(width);
    // The rows start on a cache line, so that no 32-byte access to a column is split across two lines.
    constexpr size_t kLineWords = 64 / sizeof(uint32_t);
    if (work.differences.size() < 2 * pairWords + kLineWords) {
        work.differences.resize(2 * pairWords + kLineWords);
        work.clearedWidth = -1;
    }
    const size_t misalignment = reinterpret_cast<uintptr_t>(work.differences.data()) % 64 / sizeof(uint32_t);
    uint32_t* const first = work.differences.data() + (kLineWords - misalignment) % kLineWords;
    if (work.clearedWidth != width) {
        std::fill(first, first + 2 * pairWords, 0u);
        work.clearedWidth = width;
    }
    uint32_t* const buffers[2] = {first, first + pairWords};

    PrepareCircles(work, genome, width, rows, kernels);
    SpanCircle** active = work.active;
    int activeCount = 0;
    int directCount = 0;
    DirectCircles& direct = work.direct;
    uint32_t wholeRowColour[3] = {0, 0, 0};
    // The circles that reach row 2 p or 2 p + 1 are active for pair p (counted within the range).
    const auto addPair = [&](int32_t pair) {
        // Circles whose last row was in the previous pair leave the list; the last entry takes their place.
        for (int ending = pair > 0 ? work.endingFirst[static_cast<size_t>(pair - 1)] : -1; ending >= 0;
             ending = work.circles[ending].nextEnding) {
            const int32_t slot = work.circles[ending].activeSlot;
            if (work.circles[ending].direct) {
                const int last = --directCount;
                direct.x[slot] = direct.x[last];
                direct.y[slot] = direct.y[last];
                direct.limit[slot] = direct.limit[last];
                std::memcpy(direct.colour[slot], direct.colour[last], sizeof(direct.colour[slot]));
                direct.circle[slot] = direct.circle[last];
                direct.circle[slot]->activeSlot = slot;
            } else {
                SpanCircle* moved = active[--activeCount];
                active[slot] = moved;
                moved->activeSlot = slot;
            }
        }
        for (int starting = work.startingFirst[static_cast<size_t>(pair)]; starting >= 0;
             starting = work.circles[starting].nextStarting) {
            SpanCircle& entering = work.circles[starting];
            if (entering.direct) {
                const int slot = directCount++;
                entering.activeSlot = slot;
                direct.x[slot] = entering.x;
                direct.y[slot] = entering.y;
                direct.limit[slot] = entering.limit;
                std::memcpy(direct.colour[slot], entering.colour, sizeof(direct.colour[slot]));
                direct.circle[slot] = &entering;
            } else {
                entering.activeSlot = activeCount;
                active[activeCount++] = &entering;
            }
        }
        // The circles that cover this pair's whole rows colour both rows from column 0.
        uint32_t* differences = buffers[pair & 1];
        for (int c = 0; c < 3; ++c) {
            wholeRowColour[c] += work.wholeRowChanges[4 * static_cast<size_t>(pair) + c];
            differences[c] += wholeRowColour[c];
            differences[4 + c] += wholeRowColour[c];
        }
        const int32_t firstRow = rows.firstRow + 2 * pair;
        if (activeCount > 0)
            kernels.addSpans(active, activeCount, firstRow, width, differences);
        if (directCount > 0)
            kernels.addDirect(direct, directCount, firstRow, firstRow + 1 < rows.endRow, width, differences);
    };

    const size_t rowBytes = RowBytes(target);
    // A missing second row of the last pair renders from empty spans (black) against a black target, so it
    // adds nothing to the score.
    const size_t spareBytes = rowBytes + 16;
    if ((rows.endRow - rows.firstRow) % 2 != 0) {
        if (work.spareRow.size() < 2 * spareBytes)
            work.spareRow.resize(2 * spareBytes);
        std::fill(work.spareRow.begin(), work.spareRow.begin() + static_cast<std::ptrdiff_t>(spareBytes), uint8_t{0});
    }
    const int32_t pairs = rows.Pairs();
    // The pairs of the range claimed so far, counted within it.
    int32_t claimed = band == nullptr ? pairs : claimedEnd - rows.FirstPair();
    uint64_t total = 0;
    addPair(0);
    for (int32_t pair = 0; pair < pairs; ++pair) {
        // The next pair's spans go in before this pair is finished, so it is claimed first.
        if (pair + 1 == claimed && claimed < pairs)
            claimed =
                static_cast<int32_t>(band->Claim(static_cast<uint32_t>(rows.FirstPair() + claimed), kPairsPerClaim)) -
                rows.FirstPair();
        if (pair + 1 < claimed)
            addPair(pair + 1);
        const size_t endBytes = static_cast<size_t>(std::min(rows.firstRow + 2 * claimed, rows.endRow)) * rowBytes;
        RowPair pairRows;
        for (int half = 0; half < 2; ++half) {
            const int32_t py = rows.firstRow + 2 * pair + half;
            if (py < rows.endRow) {
                const size_t rowOffset = static_cast<size_t>(py) * rowBytes;
                pairRows.target[half] = target.pixels + rowOffset;
                pairRows.rendering[half] = rendering.pixels + rowOffset;
                pairRows.bufferBytes[half] = endBytes - rowOffset;
            } else {
                pairRows.target[half] = work.spareRow.data();
                pairRows.rendering[half] = work.spareRow.data() + spareBytes;
                pairRows.bufferBytes[half] = spareBytes;
            }
        }
        total += kernels.finishRows(buffers[pair & 1], pairRows, width);
        ++work.pairsDone;
        if (pair + 1 == claimed)
            break;
    }
    return total;
}

bool FormatFits(const CPixelImage& target, const CPixelImage& rendering)
{
    return target.width == rendering.width && target.height == rendering.height && target.bytesPerPixel == 3 &&
           rendering.bytesPerPixel == 3 && target.pixels != nullptr && rendering.pixels != nullptr;
}

bool Overlap(const CPixelImage& a, const CPixelImage& b)
{
    const auto first = reinterpret_cast<uintptr_t>(a.pixels);
    const auto second = reinterpret_cast<uintptr_t>(b.pixels);
    return first < second + b.PixelByteCount() && second < first + a.PixelByteCount();
}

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

// 0 while the default applies.
std::atomic<int> chosenThreads{0};

// VELQUIN_THREADS as a count of threads, or 0 when it is unset or not a whole number in range.
int ThreadsFromEnvironment()
{
    const char* text = std::getenv("VELQUIN_THREADS");
    if (text == nullptr || *text == '\0')
        return 0;
    int value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
        if (value > kMaxFitnessThreads)
            return 0;
    }
    return value;
}

}  // namespace

int FitnessUsableCores()
{
#if defined(__linux__)
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int DefaultFitnessThreads(int32_t width, int32_t height, int cores)
{
    const int64_t pixels = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0);
    const int64_t byPicture = std::max<int64_t>(1, pixels / kPixelsPerFitnessThread);
    // Beyond two cores one is left to the rest of the program: with its window, the X server and the
    // display path need a core while the evaluation runs, and taking that one too cost the window loop
    // more than it gained.
    const int usable = cores > 2 ? cores - 1 : std::max(cores, 1);
    const int64_t most = std::min(usable, kMostDefaultFitnessThreads);
    return static_cast<int>(std::min(byPicture, most));
}

void SetFitnessThreads(int count)
{
    chosenThreads.store(std::clamp(count, 0, kMaxFitnessThreads), std::memory_order_relaxed);
}

int FitnessThreadsFor(int32_t width, int32_t height)
{
    const int chosen = chosenThreads.load(std::memory_order_relaxed);
    if (chosen > 0)
        return chosen;
    static const int fromEnvironment = ThreadsFromEnvironment();
    if (fromEnvironment > 0)
        return fromEnvironment;
    static const int cores = FitnessUsableCores();
    return DefaultFitnessThreads(width, height, cores);
}

namespace {

// The score of images that the fast evaluation does not score itself, or nothing: those it cannot score
// are left alone (0), and a rendering that shares pixels with the target is scored by the reference,
// since the row passes read a row of the target before they write it and only the per-pixel order gives
// that case's result.
std::optional<int64_t> ScoredElsewhere(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    if (target.width <= 0 || target.height <= 0 || !FormatFits(target, rendering))
        return 0;
    if (Overlap(target, rendering))
        return ScoreCandidateReference(genome, target, rendering);
    return std::nullopt;
}

}  // namespace

int64_t ScoreGenomeOnPath(FitnessPath path, const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    if (const std::optional<int64_t> score = ScoredElsewhere(genome, target, rendering))
        return *score;
    const Kernels kernels = ChooseKernels(path);
    const int threads = std::min(FitnessThreadsFor(target.width, target.height), PairsOf(target));
    if (threads > 1 && !sharedBusy.exchange(true, std::memory_order_acquire)) {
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
        if (total)
            return static_cast<int64_t>(*total);
    }
    // A caller that finds every solo scratch taken gets scratch space of its own for this call.
    int solo = 0;
    while (solo < kSoloScratches && (soloScratchBusy[solo].load(std::memory_order_relaxed) ||
                                     soloScratchBusy[solo].exchange(true, std::memory_order_acquire)))
        ++solo;
    std::unique_ptr<Scratch> own = solo < kSoloScratches ? nullptr : std::make_unique<Scratch>();
    const uint64_t total =
        ScoreRows(own ? *own : soloScratch[solo], kernels, genome, target, rendering, {0, target.height});
    if (!own)
        soloScratchBusy[solo].store(false, std::memory_order_release);
    return static_cast<int64_t>(total);
}

int64_t ScoreGenomeInBandsAlone(FitnessPath path, const Genome& genome, const CPixelImage& target,
                                CPixelImage& rendering, int bands, bool backHalvesFirst, const float* paces)
{
    if (const std::optional<int64_t> score = ScoredElsewhere(genome, target, rendering))
        return *score;
    const Kernels kernels = ChooseKernels(path);
    auto scratch = std::make_unique<Scratch>();
    SharedEvaluation evaluation(kernels, genome, target, rendering, scratch.get(),
                                std::clamp(bands, 1, std::min(PairsOf(target), kMaxFitnessThreads)), paces);
    evaluation.backHalvesFirst = backHalvesFirst;
    // Every call on slot 0, the only scratch here.
    uint64_t total = 0;
    for (int part = 0; part < evaluation.bands; ++part)
        total += SharedEvaluation::Run(&evaluation, part, 0);
    return static_cast<int64_t>(total);
}

uint64_t FitnessBandsTakenOver()
{
    return bandsTakenOver.load(std::memory_order_relaxed);
}

int64_t ScoreGenome(const Genome& genome, const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenomeOnPath(FitnessPath::Dispatched, genome, target, rendering);
}

int64_t ScoreCandidate(const CPixelImage& target, CPixelImage& rendering)
{
    return ScoreGenome(candidate, target, rendering);
}
