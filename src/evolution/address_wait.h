#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

// Blocking waits on a 32-bit atomic word, as C++20's std::atomic wait and notify do, on the platform's own
// wait on an address: a futex on Linux, WaitOnAddress on Windows. The standard library of the MinGW build
// has no such wait: its std::atomic wait takes a mutex and condition variable, whose kernel objects cost a
// round trip to the kernel (under Wine to its server) on every wake-up, and its notify can be lost
// between a waiter's look and its wait.

// Blocks while the word holds value, until a wake-up; may also return for no reason, so callers look
// again.
void WaitOnWord(const void* word, uint32_t value);
// Wakes one thread blocked on the word.
void WakeOneOnWord(const void* word);

template <class T>
void WaitWhile(const std::atomic<T>& word, T value)
{
    static_assert(sizeof(std::atomic<T>) == sizeof(uint32_t) && std::atomic<T>::is_always_lock_free &&
                  std::is_integral_v<T>);
    WaitOnWord(&word, static_cast<uint32_t>(value));
}

template <class T>
void WakeOne(std::atomic<T>& word)
{
    WakeOneOnWord(&word);
}
