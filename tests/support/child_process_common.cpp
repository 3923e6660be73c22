// The parts of the child-process runner that are the same on every system: what to start, reading
// back what the child wrote, and waiting for it.
#include <string>
#include <thread>

#include "support/child_process.h"

namespace test_support {

namespace {

// Builds the launch as a value so that the three-argument constructor can delegate to the other
// one and both start the child the same way.
ChildLaunch LaunchWithoutArguments(const std::string& program, const std::filesystem::path& folder,
                                   CChildProcess::Display display)
{
    ChildLaunch launch;
    launch.program = program;
    launch.folder = folder;
    if (display == CChildProcess::Display::Unset)
        launch.unsetVariables.push_back("DISPLAY");
    return launch;
}

}  // namespace

CChildProcess::CChildProcess(const ChildLaunch& launch)
{
    Start(launch);
}

CChildProcess::CChildProcess(const std::string& program, const std::filesystem::path& folder, Display display)
    : CChildProcess(LaunchWithoutArguments(program, folder, display))
{}

// The returned reference is to the member itself, so its text grows with later draining calls;
// copy it to keep a snapshot.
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
        // The whole output is recounted on each poll, so text split between two reads is still
        // found. Matches do not overlap: "aa" occurs once in "aaa".
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
            ++found;
        // The count is tested before the deadline, so even a zero timeout gets one look at the
        // output.
        if (found >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace test_support
