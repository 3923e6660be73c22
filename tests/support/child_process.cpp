/*
 * Starts a program with fork and execve, collects its output through two non-blocking pipes and
 * reports how it ended. Start leaves pid at -1 or sets both pipe ends; Drain moves whatever the
 * pipes hold into the output strings, and WaitForExit keeps draining until wait4 has reaped the
 * child. The `ended` flag then decides whether the destructor may still signal the pid and where
 * the peak memory figure comes from.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

// The test's environment with the launch's changes, as NAME=value strings.
std::vector<std::string> ChildEnvironment(const ChildLaunch& launch)
{
    // The '=' check keeps a name from matching a longer one: DISPLAY matches "DISPLAY=:0" but not
    // "DISPLAY_MODE=1". The size test comes first so that the index is valid.
    const auto named = [](const std::string& entry, const std::string& name) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    };
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // Variables about to be set are dropped too, so the child does not see an old and a new
        // entry for one name. A name in both lists ends up set.
        const bool removed = std::any_of(launch.unsetVariables.begin(), launch.unsetVariables.end(),
                                         [&](const std::string& name) { return named(variable, name); }) ||
                             std::any_of(launch.setVariables.begin(), launch.setVariables.end(),
                                         [&](const auto& setting) { return named(variable, setting.first); });
        if (!removed)
            variables.push_back(variable);
    }
    for (const auto& [name, value] : launch.setVariables)
        variables.push_back(name + "=" + value);
    return variables;
}

}  // namespace

void CChildProcess::Start(const ChildLaunch& launch)
{
    // Everything the child needs is prepared before the fork: between fork and exec a child of a
    // threaded process may call only async-signal-safe functions.
    std::vector<std::string> arguments = {launch.program};
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> variables = ChildEnvironment(launch);
    // These pointers refer to the strings' own storage, so neither `arguments` nor `variables` may
    // change before execve.
    std::vector<char*> argumentPointers;
    for (std::string& argument : arguments)
        argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);
    std::vector<char*> variablePointers;
    for (std::string& variable : variables)
        variablePointers.push_back(variable.data());
    variablePointers.push_back(nullptr);
    const std::string folder = launch.folder.string();
    rlimit limit{};
    if (launch.addressSpaceLimit)
        limit.rlim_cur = limit.rlim_max = *launch.addressSpaceLimit;

    // Close-on-exec applies to the original descriptors; the copies dup2 makes in the child lack
    // the flag, so the new program keeps just descriptors 0, 1 and 2 from this setup.
    int outputEnds[2];
    int errorEnds[2];
    if (pipe2(outputEnds, O_CLOEXEC) != 0)
        return;
    if (pipe2(errorEnds, O_CLOEXEC) != 0) {
        close(outputEnds[0]);
        close(outputEnds[1]);
        return;
    }
    pid = fork();
    if (pid == 0) {
        const int input = open("/dev/null", O_RDONLY);
        // Setup failures end the child with 125, 126 for the folder or 127 for execve. Start has
        // no other way to report them: Started() is true and the number arrives through
        // WaitForExit. _exit avoids flushing stdio buffers copied from the test process.
        if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(outputEnds[1], STDOUT_FILENO) < 0 ||
            dup2(errorEnds[1], STDERR_FILENO) < 0)
            _exit(125);
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        if (launch.addressSpaceLimit && setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(125);
        // No PATH search takes place, and a relative program path is resolved after the chdir
        // above. execve returns only when it fails.
        execve(argumentPointers[0], argumentPointers.data(), variablePointers.data());
        _exit(127);
    }
    close(outputEnds[1]);
    close(errorEnds[1]);
    if (pid < 0) {
        close(outputEnds[0]);
        close(errorEnds[0]);
        return;
    }
    outputPipe = outputEnds[0];
    errorPipe = errorEnds[0];
    // Drain reads until nothing is left, so with blocking pipes it would hang on a silent child
    // and defeat every timeout.
    fcntl(outputPipe, F_SETFL, fcntl(outputPipe, F_GETFL) | O_NONBLOCK);
    fcntl(errorPipe, F_SETFL, fcntl(errorPipe, F_GETFL) | O_NONBLOCK);
}

CChildProcess::~CChildProcess()
{
    // Once wait4 has reaped the child, its pid may belong to another process, so it must not be
    // signalled. A killed child is still waited for, so that no zombie remains.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (outputPipe >= 0)
        close(outputPipe);
    if (errorPipe >= 0)
        close(errorPipe);
}

void CChildProcess::Drain()
{
    char buffer[4096];
    for (int descriptor : {outputPipe, errorPipe}) {
        if (descriptor < 0)
            continue;
        std::string& target = descriptor == outputPipe ? output : errors;
        for (;;) {
            const ssize_t count = read(descriptor, buffer, sizeof buffer);
            // Zero means end of file and -1 usually an empty pipe; both end this pass, and a later
            // call tries again.
            if (count <= 0)
                break;
            target.append(buffer, static_cast<size_t>(count));
        }
    }
}

std::optional<int> CChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    if (pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended) {
        // Draining inside the loop matters: a child that fills a pipe blocks in its write and
        // would never exit.
        Drain();
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            ended = true;
            endStatus = status;
            peakResidentKilobytesAtEnd = static_cast<uint64_t>(usage.ru_maxrss);
            break;
        }
        // A timeout leaves the child running, so the caller may wait again.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Picks up what the child wrote between the last pass and its end.
    Drain();
    if (WIFEXITED(endStatus))
        return WEXITSTATUS(endStatus);
    return std::nullopt;
}

std::string CChildProcess::EndDescription() const
{
    if (pid <= 0)
        return "not started";
    if (!ended)
        return "running";
    if (WIFEXITED(endStatus))
        return "exit status " + std::to_string(WEXITSTATUS(endStatus));
    if (WIFSIGNALED(endStatus))
        return "signal " + std::to_string(WTERMSIG(endStatus)) + " (" + strsignal(WTERMSIG(endStatus)) + ")";
    return "ended";
}

std::optional<uint64_t> CChildProcess::PeakResidentBytes() const
{
    if (pid <= 0)
        return std::nullopt;
    // The child's /proc entry is gone once it is reaped, so the figure saved by WaitForExit is
    // used. Linux gives ru_maxrss in kilobytes.
    if (ended)
        return peakResidentKilobytesAtEnd * 1024;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The prefix is six characters long; stoull skips the blanks after it and stops at the
        // unit, so "VmHWM:  2048 kB" gives 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return std::nullopt;
}

}  // namespace test_support
