// The parts of the child-process runner that are the same on every system: reading back what the
// child wrote, and waiting for it.
#include <string>
#include <thread>

#include "support/child_process.h"

namespace test_support {

const std::string& CChildProcess::Output()
{
    Drain();
    return output;
}

const std::string& CChildProcess::Errors()
{
    Drain();
    return errors;
}

bool CChildProcess::WaitForOutput(const std::string& text, int count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Drain();
        int found = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
            ++found;
        if (found >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace test_support
