#pragma once

// Changes candidate by a burst of 1 to 30 random edits; reads population, draws from the random source.
void MutateCandidate();
