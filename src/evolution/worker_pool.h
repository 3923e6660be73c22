#pragma once

#include <cstdint>
#include <optional>

// A pool of worker threads that share the parts of a call with the calling thread (the fast evaluation's
// bands of rows, for one). They are started when first needed, kept for every later call, and joined when
// the process ends. Between calls a worker waits briefly in a spin, so that a loop of calls hands out work
// at the cost of a few cache-line transfers, and then blocks until woken: an idle program uses no
// processor time on them.

// slot is 0 on the calling thread and 1 .. threads - 1 on the workers, so that each thread may use scratch
// space of its own. A part returns a value; the call's result is their sum.
using PartFunction = uint64_t (*)(void* context, int part, int slot);

// The most parts and threads one call may have.
constexpr int kMaxPoolParts = 1024;
constexpr int kMaxPoolThreads = 64;

// Calls run(context, part, slot) once for every part = 0 .. parts - 1 and returns the sum of what they
// returned, once all have returned; what the calls write is then visible to the caller. The calling
// thread and up to threads - 1 workers each start with a part of their own (part p on slot p) and then
// claim the rest one at a time; the caller also takes the first part of a worker that has not claimed it
// yet, so a worker that is slow to wake, or busy elsewhere on a crowded machine, leaves its share to the
// others. Returns nothing, calling nothing, when parts or threads is below 2 or above its limit, or when
// the workers are serving another thread's call; the caller then does the work alone.
//
// A worker asks for the first two cache lines of context, and for line 2 + p, while it waits to claim
// part p: a context that begins with what every part reads first, followed by a line for each part, has
// those on their way before the part starts.
std::optional<uint64_t> RunParts(int parts, int threads, PartFunction run, void* context);
