/*
 * Forks the program onto a pseudo-terminal and collects what it writes until its side closes or
 * the deadline passes, then reaps it. Standard output and standard error share the terminal, so
 * they arrive mixed in one text.
 */
#include "batch_child.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace batch_test {

int RunOnTerminal(const std::string& folder, const std::vector<std::string>& arguments, int columns, std::string& text)
{
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    // The pointers borrow from arguments, which outlives the call, and execv needs the closing
    // null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELQUIN_BATCH_EXECUTABLE));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    // The child leaves through _exit, so it neither flushes the test's copied buffers nor runs its
    // exit handlers. A failed chdir shows as status 126, a failed execv as 127.
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execv(VELQUIN_BATCH_EXECUTABLE, argv.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    // The terminal's size is set again from this side, as a terminal window does.
    ioctl(master, TIOCSWINSZ, &size);
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    bool ended = false;
    char buffer[4096];
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd readable = {master, POLLIN, 0};
        // Waking every 100 ms lets the loop notice the deadline while the child is silent.
        if (poll(&readable, 1, 100) == 0)
            continue;
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            ended = true;  // EIO once the child has closed its side
    }
    close(master);
    int status = 0;
    if (!ended) {
        // Without the kill, waitpid could block on a child that never ends.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace batch_test
