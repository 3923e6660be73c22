#pragma once

// A program run as a child process, with its standard output and error collected, for the tests that
// start real executables.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// How to start the child. The environment is the test's own with the changes listed here.
struct ChildLaunch {
    std::string program;
    std::vector<std::string> arguments;  // after the program name
    std::filesystem::path folder;        // working directory; empty keeps the test's
    std::vector<std::string> unsetVariables;
    std::vector<std::pair<std::string, std::string>> setVariables;
    std::optional<uint64_t> addressSpaceLimit;  // bytes, applied to the child alone (RLIMIT_AS)
    // Windows: the child gets a console of its own (without a window), so that a test can attach to it
    // and send it console control events without receiving them itself. Ignored elsewhere.
    bool ownConsole = false;
};

// Killed on destruction if still running. Standard input is /dev/null (NUL on Windows). The program, the
// arguments and the folder are UTF-8 (on Windows passed on by their wide forms). On Windows a
// program ended by an exception counts as not ended normally, like a signal on Linux, and the address
// space limit is not applied.
class CChildProcess {
public:
    enum class Display { Inherit, Unset };

    explicit CChildProcess(const ChildLaunch& launch);
    // A program started without arguments in folder, with DISPLAY kept or removed.
    CChildProcess(const std::string& program, const std::filesystem::path& folder, Display display);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

    // Everything the child wrote so far.
    const std::string& Output();
    const std::string& Errors();

    // Polls until the standard output holds `count` occurrences of `text`; false on timeout.
    bool WaitForOutput(const std::string& text, int count, std::chrono::milliseconds timeout);

    // The exit status once the child has ended normally; nothing on timeout or when a signal ended it.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // How the child ended, for failure messages: "running", "exit status N" or "signal N".
    std::string EndDescription() const;

    // The child's peak resident size in bytes: while it runs, its VmHWM so far; once WaitForExit has seen
    // it end, the kernel's figure for its whole life, which counts the test process's own resident size
    // at the fork as well (the larger of the two, not their sum).
    std::optional<uint64_t> PeakResidentBytes() const;

private:
    void Start(const ChildLaunch& launch);
    void Drain();

    pid_t pid = -1;
    int outputPipe = -1;
    int errorPipe = -1;
    bool ended = false;
    int endStatus = 0;
    uint64_t peakResidentKilobytesAtEnd = 0;
#ifdef _WIN32
    // The process and the read ends of its output pipes, as Windows handles.
    void* process = nullptr;
    void* outputRead = nullptr;
    void* errorRead = nullptr;
#endif
    std::string output;
    std::string errors;
};

}  // namespace test_support
