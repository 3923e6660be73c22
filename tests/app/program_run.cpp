/*
 * Runs a program as a forked child and gathers what it writes through two pipes, one per stream.
 * Bytes move into the strings only when Drain runs, which the two getters and both wait loops do,
 * so a child that fills a pipe stalls until one of them is called. The pid and the ended flag
 * decide whether the destructor still has a process to kill.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

CChildProcess::CChildProcess(const std::string& program, const std::filesystem::path& folder, Display display)
{
    int outputEnds[2];
    int errorEnds[2];
    if (pipe(outputEnds) != 0)
        return;
    if (pipe(errorEnds) != 0) {
        close(outputEnds[0]);
        close(outputEnds[1]);
        return;
    }
    // A failed fork leaves pid at -1, so Started() is false, while a failed chdir or exec shows up
    // only as exit status 126 or 127.
    pid = fork();
    if (pid == 0) {
        dup2(outputEnds[1], STDOUT_FILENO);
        dup2(errorEnds[1], STDERR_FILENO);
        close(outputEnds[0]);
        close(outputEnds[1]);
        close(errorEnds[0]);
        close(errorEnds[1]);
        if (display == Display::Unset)
            unsetenv("DISPLAY");
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(outputEnds[1]);
    close(errorEnds[1]);
    outputPipe = outputEnds[0];
    errorPipe = errorEnds[0];
    // Non-blocking reads let Drain return when a pipe is empty instead of waiting for the child.
    fcntl(outputPipe, F_SETFL, fcntl(outputPipe, F_GETFL) | O_NONBLOCK);
    fcntl(errorPipe, F_SETFL, fcntl(errorPipe, F_GETFL) | O_NONBLOCK);
}

CChildProcess::~CChildProcess()
{
    // A reaped pid may already belong to another process, so it must not be signalled.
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
            if (count <= 0)
                break;
            target.append(buffer, static_cast<size_t>(count));
        }
    }
}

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
        // Matches do not overlap: "aa" is found twice in "aaaa".
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
            ++found;
        if (found >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<int> CChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    // With pid at -1, waitpid would reap any child of this process.
    if (pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Drain();
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            ended = true;
            // Picks up what the child wrote between the Drain above and its exit.
            Drain();
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
