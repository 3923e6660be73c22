#pragma once

#include <cstdint>

#include "evolution/genome.h"
#include "image/pixel_image.h"

// Renders candidate into every pixel of rendering and returns the sum over all pixels of the squared sum
// of the three channel differences against target. Both images have the same size and three bytes per
// pixel. This is the fast evaluation that the evolution uses.
int64_t ScoreCandidate(const CPixelImage& target, CPixelImage& rendering);

// The same for any genome; ScoreCandidate is ScoreGenome(candidate, ...).
int64_t ScoreGenome(const Genome& genome, const CPixelImage& target, CPixelImage& rendering);

// The straightforward per-pixel evaluation: every circle tested at every pixel. It is the oracle that
// ScoreCandidate must match byte for byte. A circle covers pixel (px, py) when radius > 0 and
// (px - x)^2 + (py - y)^2 < radius^2, decided exactly for every 32-bit field value. The three channel
// sums wrap as 32-bit two's complement, are shifted right by 8 (floor) and clamped to [0, 255]. A target
// with no rows or no columns scores 0 and leaves rendering untouched, and so do images that are not both
// three bytes per pixel of the same size with a buffer (a grey picture is never read past its end).
int64_t ScoreCandidateReference(const Genome& genome, const CPixelImage& target, CPixelImage& rendering);

// Which code finishes each row of the fast evaluation.
enum class FitnessPath {
    Dispatched,  // the best SIMD instruction set of this machine, chosen at run time
    Portable,    // plain C++ that runs anywhere; kept selectable for tests and benchmarks
};

// ScoreGenome on a chosen path. Both paths give the reference's bytes and score for every genome and
// every thread count.
//
// Method: each circle is reduced to its exact covered column span in every row it reaches (an integer
// square root of radius^2 - dy^2 - 1, since the inside test is strict). Per row, a circle's colour is
// added at its span's first column and taken off after its last one; a running sum along the row then
// gives every column's 32-bit channel sums, which are shifted, clamped, written and measured in the same
// pass. Rows are done in pairs, so that one vector carries a column of both; in the pairs where a circle
// covers both rows from side to side, its colour is added once at column 0 instead. Scratch space is
// kept per thread of an evaluation and grows only with the image, so a warm call allocates nothing.
//
// With more than one thread (see SetFitnessThreads; fitness_bands.cpp), the rows are split into bands of whole pairs, one
// per thread, each sized to how fast its thread got through the last calls; each thread works through its
// band a chunk of pairs at a time, and one that is done takes over the back half of the band with the most
// pairs left, so that a slow thread holds up the others little. The scores of the pieces are added up.
// Each pixel is written by one thread only, and its bytes do not depend on the split.
//
// Images whose format does not fit (a size mismatch, not three bytes per pixel, no buffer) are left
// untouched and score 0, so no byte outside either buffer is ever read or written. A rendering that shares
// pixels with the target is scored by the reference, whose per-pixel order alone defines that case.
int64_t ScoreGenomeOnPath(FitnessPath path, const Genome& genome, const CPixelImage& target, CPixelImage& rendering);

// The evaluation of ScoreGenomeOnPath split into bands as among threads, with every band done on the
// calling thread one after the other: each thread's share is done in turn, and each one that is done
// takes over the back halves of the bands not yet started. With backHalvesFirst, every piece of a band,
// once its first pairs are claimed, also has its back half taken over and done before the rest of it, as
// when a thread takes over a band that another one is working through. The bands are sized in
// proportion to paces (one per band), as threads' bands are to how fast each thread has been, or equally
// where paces is null. For tests of the split, which among threads depends on their timing.
int64_t ScoreGenomeInBandsAlone(FitnessPath path, const Genome& genome, const CPixelImage& target,
                                CPixelImage& rendering, int bands, bool backHalvesFirst, const float* paces = nullptr);

// How many times since the process started a thread of an evaluation has taken over the back half of
// another thread's band.
uint64_t FitnessBandsTakenOver();

// Name of the instruction set that the dispatched path uses on this machine.
const char* DispatchedTargetName();

// The most threads that one evaluation uses.
constexpr int kMaxFitnessThreads = 64;

// How many threads an evaluation uses: count (1 to kMaxFitnessThreads; 1 is the single-threaded path,
// which starts no thread), or 0 for the default. The default is the environment variable VELQUIN_THREADS
// when it holds a whole number in that range, read once, and otherwise DefaultFitnessThreads for the
// picture and FitnessUsableCores(). Worker threads are started when an evaluation first needs them and
// kept until the process ends. Not to be called while an evaluation runs.
void SetFitnessThreads(int count);

// The threads an evaluation of a picture of width x height uses now; a picture of fewer pairs of rows
// than that uses one per pair.
int FitnessThreadsFor(int32_t width, int32_t height);

// The cores this process may run on, which a container or an affinity mask may make fewer than the
// machine has; the default thread count never exceeds them, since waiting workers spin for a while and
// more threads than cores would take turns.
int FitnessUsableCores();

// The default rule: one thread per kPixelsPerFitnessThread pixels, at least one, and no more than
// kMostDefaultFitnessThreads or the cores this process may use, less one where there are more than two
// (the window and its display path need a core while the evaluation runs). DEVELOPERS.md has the
// measurements behind the figures.
constexpr int64_t kPixelsPerFitnessThread = 4'096;
constexpr int kMostDefaultFitnessThreads = 16;
int DefaultFitnessThreads(int32_t width, int32_t height, int cores);
