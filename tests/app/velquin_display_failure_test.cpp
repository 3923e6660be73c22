// The real executable when its X display is missing or goes away: one line saying that it cannot open
// a window on the display, or that it lost the display, and why; exit status 1; never a hang or an
// endless run without a window.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;
using test_support::ChildLaunch;

// An Xvfb of the test's own, on a display number the server picks itself, so that the test can end it
// without touching anyone else's.
class COwnXServer {
public:
    COwnXServer()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (pid > 0 && std::chrono::steady_clock::now() < end) {
            pollfd poll_fd{ready[0], POLLIN, 0};
            if (poll(&poll_fd, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(ready[0], &c, 1) != 1)
                break;
            if (c == '\n') {
                display = ":" + number;
                break;
            }
            number += c;
        }
        close(ready[0]);
    }
    ~COwnXServer() { Stop(); }
    COwnXServer(const COwnXServer&) = delete;
    COwnXServer& operator=(const COwnXServer&) = delete;

    const std::string& Display() const { return display; }

    void Stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    std::string display;
};

// The demo's picture in a scratch folder, the program started there on `display` (empty: unset).
struct Launch {
    test_support::ScratchDirectory folder;
    std::optional<CChildProcess> program;

    explicit Launch(const std::optional<std::string>& display)
    {
        std::filesystem::copy_file(std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp",
                                   std::filesystem::path(folder.Path()) / "tralo_color.bmp");
        ChildLaunch launch;
        launch.program = VELQUIN_EXECUTABLE;
        launch.folder = folder.Path();
        if (display)
            launch.setVariables.emplace_back("DISPLAY", *display);
        else
            launch.unsetVariables.push_back("DISPLAY");
        program.emplace(launch);
    }
};

// Ended with status 1 and exactly one line on standard output, which starts with `start`.
void ExpectOneLineAndStatusOne(CChildProcess& program, const std::string& start)
{
    const std::optional<int> status = program.WaitForExit(60s);
    ASSERT_TRUE(status.has_value()) << program.EndDescription() << "\n" << program.Output() << program.Errors();
    EXPECT_EQ(*status, 1);
    const std::string& output = program.Output();
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output << program.Errors();
    EXPECT_EQ(output.rfind(start, 0), 0u) << output << program.Errors();
}

TEST(VelquinDisplayFailureTest, NoDisplayOrOneWithoutServerGivesOneLineAndStatusOne)
{
    struct Row {
        const char* name;
        std::optional<std::string> display;
        const char* reason;
    };
    const Row rows[] = {
        {"DISPLAY unset", std::nullopt, "DISPLAY is not set"},
        {"DISPLAY empty", std::string(), "DISPLAY is not set"},
        {"no server on the display", std::string(":65000"), "cannot connect to the X server of display :65000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Launch launch(row.display);
        ASSERT_TRUE(launch.program->Started());
        ASSERT_NO_FATAL_FAILURE(
            ExpectOneLineAndStatusOne(*launch.program, "error: cannot open a window on the display"));
        EXPECT_NE(launch.program->Output().find(row.reason), std::string::npos) << launch.program->Output();
    }
}

// The server is ended at several points of the start-up: before the program connects, while it opens
// its window, and once the window is on the screen. Whichever step meets the lost server ends the
// program with one line.
TEST(VelquinDisplayFailureTest, DisplayThatGoesAwayDuringStartUpEndsTheProgram)
{
    for (int delayMs : {0, 2, 5, 10, 20, 40, -1}) {
        const std::string name = delayMs >= 0 ? std::to_string(delayMs) + " ms after launch" : "window shown";
        SCOPED_TRACE(name);
        COwnXServer server;
        ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
        Launch launch(server.Display());
        ASSERT_TRUE(launch.program->Started());
        if (delayMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        } else {
            // The test's own connection to the same server looks for the program's window.
            CXSession x(server.Display());
            ASSERT_TRUE(x.IsOpen());
            const auto end = std::chrono::steady_clock::now() + 30s;
            unsigned long window = 0;
            while (window == 0 && std::chrono::steady_clock::now() < end) {
                window = x.FindWindow("Velquin");
                if (window == 0)
                    std::this_thread::sleep_for(10ms);
            }
            ASSERT_NE(window, 0u) << "the window never showed";
        }
        server.Stop();
        ASSERT_NO_FATAL_FAILURE(ExpectOneLineAndStatusOne(*launch.program, "error: "));
    }
}

}  // namespace
