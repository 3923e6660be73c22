/*
 * Blocks and wakes threads on a 32-bit word through the wait the platform offers, chosen at
 * compile time. The waiter hands over the value it last saw, and a waker changes the word before
 * it wakes.
 */
#include "evolution/address_wait.h"

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32) && !defined(__linux__)
std::atomic<uint32_t>& AsWord(const void* word)
{
    return *static_cast<std::atomic<uint32_t>*>(const_cast<void*>(word));
}
#endif

#if defined(__linux__)
void Futex(const void* word, int operation, uint32_t value)
{
    // The result is dropped: a futex wait returns at once when the word has already changed, and
    // callers look again anyway.
    syscall(SYS_futex, const_cast<void*>(word), operation, value, nullptr, nullptr, 0);
}
#endif

}  // namespace

void WaitOnWord(const void* word, uint32_t value)
{
#if defined(_WIN32)
    WaitOnAddress(const_cast<void*>(word), &value, sizeof value, INFINITE);
#elif defined(__linux__)
    Futex(word, FUTEX_WAIT_PRIVATE, value);
#else
    AsWord(word).wait(value, std::memory_order_relaxed);
#endif
}

void WakeOneOnWord(const void* word)
{
#if defined(_WIN32)
    WakeByAddressSingle(const_cast<void*>(word));
#elif defined(__linux__)
    Futex(word, FUTEX_WAKE_PRIVATE, 1);
#else
    AsWord(word).notify_one();
#endif
}
