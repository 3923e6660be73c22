#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "evolution/evolution_snapshot.h"
#include "evolution/genome.h"
#include "image/pixel_image.h"

// The batch tool's state file: the whole state of a run and what it belongs to, so that a run can be
// continued exactly. Little-endian fields in a fixed order, each written on its own (no struct is dumped
// as memory):
//
//   8 bytes   "VQNSTATE"
//   u32       format version (kStateFormatVersion)
//   u32 u32   working width and height
//   u64       fingerprint of the working target's pixels
//   u32       seed of the run
//   u32       method: 0 the demo's evolution, 1 the fitting method
// then for the evolution:
//   i64       iteration count after the one that found the current best
//   genome    candidate (150 circles of six i32)
//   20 genomes, 20 i64   population and scores
//   genome, i64          best genome and best score
//   i64, i64             last stored score, iteration count of the run
//   31 u32, i32, i32     the random source's words, front and rear index
// or for the fitting method:
//   i64, i64  iteration count after the one that found the current best, iteration count of the run
//   u64       circle limit (0: none)
//   u64       index of the circle the next refit takes
//   u64       circle count, then the circles (six i32 each)
// and last:
//   u64       FNV-1a checksum of every byte before it
//
// Formats 1 and 2, which earlier versions wrote, have no method (they are the evolution's); format 1 has
// both counts as u32 (the engine's 32-bit counter, wrapped). Both are still read. Nothing in a state
// depends on the clock, so two runs that make the same iterations write the same bytes.

constexpr uint32_t kStateFormatVersion = 3;

// The most circles a state may hold: what a fit makes in days at a small working size.
constexpr uint64_t kMostStateCircles = 4'000'000;

enum class BatchMethod : uint32_t {
    Evolve = 0,  // the demo's evolution of 150 circles
    Fit = 1,     // circles added one at a time (evolution/fit_circles.h)
};

// What the fitting method's state adds to the counts.
struct FitRunState {
    uint64_t circleLimit = 0;
    uint64_t refitCursor = 0;
    std::vector<Circle> circles;
};

struct BatchState {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t pictureFingerprint = 0;
    uint32_t seed = 0;
    BatchMethod method = BatchMethod::Evolve;
    int64_t bestIteration = 0;         // 0 .. iteration
    int64_t iteration = 0;             // iterations of the run, never wrapped; evolution.iteration is the
                                       // engine's 32-bit counter, which wraps, and EncodeState does not write it
    EvolutionSnapshot evolution = {};  // the evolution's state; unused by the fitting method
    FitRunState fit;                   // the fitting method's; unused by the evolution
};

// FNV-1a over the pixel bytes, with the size mixed in.
uint64_t PictureFingerprint(const CPixelImage& picture);

std::string EncodeState(const BatchState& state);

// The trailing checksum of a state's bytes: FNV-1a over every byte before its last eight.
uint64_t StateChecksum(const uint8_t* bytes, size_t size);

// Size in bytes of every evolution's state file of this format (kStateFormatVersion); a fit's state is
// smaller or larger with its circle count.
size_t EncodedStateSize();

// Decodes a state file's bytes, of this format or an earlier one; evolution.iteration is set from the count the
// way the engine's counter wraps. Returns false with a reason ("not a state file", "cut short", "corrupt:
// its checksum does not match", ...) when they are not a complete, intact state; state is then unchanged.
bool DecodeState(const uint8_t* bytes, size_t size, BatchState& state, std::string& reason);

// Reads and decodes a state file; files much larger than a state are not read whole.
bool ReadStateFile(const std::string& path, BatchState& state, std::string& reason);
