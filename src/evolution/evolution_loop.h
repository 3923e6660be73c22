#pragma once

#include <cstdint>

#include "evolution/genome.h"
#include "image/pixel_image.h"

// What the loop needs from its host (the application, a test or a benchmark): the two display call-backs
// and the stop query. The engine knows no window.
class CEvolutionHostInterface {
public:
    virtual ~CEvolutionHostInterface() {}
    // A new best genome is in bestGenome and bestScore; rendering still holds its rendering.
    virtual void ShowNewBest() = 0;
    // Called after every tenth iteration.
    virtual void ShowStatus() = 0;
    // Asked before the first iteration and after each one; true ends the loop.
    virtual bool StopRequested() = 0;
};

// One iteration: score, rank against the slots, store or recombine, mutate, count.
void RunIteration(const CPixelImage& target, CPixelImage& rendering, CEvolutionHostInterface& host);

// Overwrites every circle of candidate with the circle of a randomly chosen slot (300 draws).
void RecombineCandidate();

// Sets lastStoredScore to the unset score and runs iterations until the host asks to stop.
void RunEvolution(const CPixelImage& target, CPixelImage& rendering, CEvolutionHostInterface& host);

// The same loop without the reset of lastStoredScore: continues a run whose whole state was restored.
void ContinueEvolution(const CPixelImage& target, CPixelImage& rendering, CEvolutionHostInterface& host);

// Puts the whole evolution state back to its start values: every genome zero, every slot score and
// bestScore unset, iteration 0, lastStoredScore unset. The random source is left as it is.
void ResetEvolutionState();
