#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Checks `condition` every `step` until it holds or `timeout` has passed; returns whether it held. Tests
// wait for what they expect this way instead of sleeping a fixed time.
inline bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds step = std::chrono::milliseconds(50))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace test_support
