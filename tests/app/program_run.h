#pragma once

// Test helper shared by the tests that start the real velquin executable: a child process whose standard
// output and error are collected.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// A program started without arguments in a given folder. Killed on destruction if still running.
class CChildProcess {
public:
    enum class Display { Inherit, Unset };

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

private:
    void Drain();

    pid_t pid = -1;
    int outputPipe = -1;
    int errorPipe = -1;
    bool ended = false;
    std::string output;
    std::string errors;
};
