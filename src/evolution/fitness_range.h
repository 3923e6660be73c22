#pragma once

// The fast evaluation's pass over one range of rows, which a call on one thread does for the whole
// picture and the threads of a shared call do band by band (fitness_bands.cpp): each thread's scratch
// space, the circles prepared for the range, and the rows rendered and measured in pairs.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "evolution/fitness.h"
#include "evolution/fitness_kernels.h"
#include "evolution/genome.h"
#include "image/pixel_image.h"

namespace FitnessDetail {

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

// The kernels of one evaluation, chosen by the calling thread for every thread that shares it.
struct Kernels {
    bool portable;
    ComputeSpansFunction computeSpans;  // dispatched only
    AddSpanPairsFunction addSpans;
    AddDirectPairsFunction addDirect;  // dispatched only
    FinishRowPairFunction finishRows;
};

Kernels ChooseKernels(FitnessPath path);

// The rows firstRow .. lastRow - 1 of one evaluation; firstRow is even, so that the pairs of rows are
// those of the whole picture: pair p holds rows 2 p and 2 p + 1.
struct RowRange {
    int32_t firstRow;
    int32_t endRow;
    int32_t FirstPair() const { return firstRow / 2; }
    int32_t Pairs() const { return (endRow - firstRow + 1) / 2; }
};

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
                   CPixelImage& rendering, RowRange rows, Band* band = nullptr, int32_t claimedEnd = 0);

// Every row of the picture on the calling thread, with a scratch that no other caller uses meanwhile.
uint64_t ScoreAlone(const Kernels& kernels, const Genome& genome, const CPixelImage& target, CPixelImage& rendering);

// Whether the fast evaluation can take the two images: the same size, three bytes per pixel, buffers.
bool FormatFits(const CPixelImage& target, const CPixelImage& rendering);

// Whether the two images' pixels share any byte.
bool Overlap(const CPixelImage& a, const CPixelImage& b);

// Pairs of rows, the last one of an odd height having one row.
int PairsOf(const CPixelImage& image);

}  // namespace FitnessDetail
