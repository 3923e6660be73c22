// velquin.exe under Wine on the X display, started in a temporary folder holding the demo's target
// picture. The window is found by its class and caption and read back from the screen; presses and the
// close request (Alt+F4) are real input through SendInput.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/demo_picture.h"
#include "support/poll_until.h"
#include "support/scratch_directory.h"
#include "win32_input.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;
using test_support::Picture;
namespace input = win32_input;

using test_support::PollUntil;

// Matches class and caption, not the process, and returns null while the window exists but is
// still hidden, so a caller can poll it until the window shows.
HWND FindVelquinWindow()
{
    HWND window = FindWindowA("MainWindow", "Velquin");
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// Standard output of a Windows console program in text mode ends its lines with CR LF.
std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// Each test gets its own scratch folder and its own program. SetUp returns once the window is
// visible and its client origin is known; the helpers then take client coordinates and add that
// origin, so the window must stay where it was found.
class VelquinWin32WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lookup cannot tell two instances apart, so a window left open would be mistaken for
        // the one started below.
        ASSERT_EQ(FindWindowA("MainWindow", "Velquin"), nullptr) << "another Velquin window is open";
        const std::string demo = (std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp").string();
        target = test_support::Halved(test_support::ReadBmpPicture(demo));
        ASSERT_EQ(target.width, 256) << "the demo picture could not be read";
        ASSERT_EQ(target.height, 256);
        // The picture has to be in place before the start, because the program looks for it in its
        // working folder.
        std::filesystem::copy_file(demo, std::filesystem::path(folder.Path()) / "tralo_color.bmp");
        program.emplace(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Inherit);
        ASSERT_TRUE(program->Started());
        // The predicate assigns the window member, so the handle from the successful poll is the
        // one all helpers use afterwards.
        ASSERT_TRUE(PollUntil([&] { return (window = FindVelquinWindow()) != nullptr; }, 20s))
            << "no window titled Velquin appeared; output: " << program->Output() << program->Errors();
        input::ClientOrigin(window, originX, originY);
    }

    // Runs even when SetUp failed part way; resetting an empty optional does nothing. The program
    // goes before the folder it runs in.
    void TearDown() override { program.reset(); }

    Picture Screenshot(int left, int top, int width, int height) const
    {
        return test_support::FromRgbBytes(input::Capture(originX + left, originY + top, width, height), width, height);
    }

    // Reads both views in one capture, so no repaint can fall between them. The capture starts at
    // y 8 and the difference view at y 288, so its first row is row 280 and the height is 280 +
    // 256 = 536.
    bool ViewsConsistent() const
    {
        const Picture both = Screenshot(272, 8, 256, 536);
        // The slices below index fixed offsets, so a capture of any other size must stop here; a
        // polling caller simply tries again.
        if (both.pixels.size() != static_cast<size_t>(256 * 536))
            return false;
        Picture best{256, 256, {both.pixels.begin(), both.pixels.begin() + 256 * 256}};
        Picture difference{256, 256, {both.pixels.begin() + 256 * 280, both.pixels.end()}};
        return test_support::DifferenceMatchesBestAndTarget(best, difference, target);
    }

    // The pixel at client (2, 2) lies outside every widget, as the views start at 8 and the labels
    // further in, so it gives the plain window colour to compare with.
    bool HasForeground(int x, int y, int width, int height) const
    {
        const test_support::Rgb8 background = Screenshot(2, 2, 1, 1).At(0, 0);
        const Picture area = Screenshot(x, y, width, height);
        return std::any_of(area.pixels.begin(), area.pixels.end(),
                           [&](const auto& pixel) { return !(pixel == background); });
    }

    // The assertion leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void Click(int left, int top, int button) { ASSERT_TRUE(input::ClickAt(originX + left, originY + top, button)); }

    void RequestClose()
    {
        // Injected keys go to whichever window is in the foreground, so Alt+F4 is sent only after
        // the switch has taken effect. Alt is released at the end, or it would stay held for later
        // input.
        SetForegroundWindow(window);
        ASSERT_TRUE(PollUntil([&] { return GetForegroundWindow() == window; }, 5s));
        input::KeyDown(VK_MENU);
        input::Tap(VK_F4);
        input::KeyUp(VK_MENU);
    }

    HWND window = nullptr;
    int originX = 0;
    int originY = 0;
    Picture target;
    test_support::ScratchDirectory folder;
    std::optional<CChildProcess> program;
};

TEST_F(VelquinWin32WindowTest, WindowShowsTheHalvedTargetPixelForPixelAndFillsTheViews)
{
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 700);

    Picture shown;
    // Keeps the last capture in shown, so that after a timeout the mismatch can be counted.
    const bool matched = PollUntil([&] { return (shown = Screenshot(8, 8, 256, 256)).pixels == target.pixels; }, 20s);
    if (!matched && shown.pixels.size() == target.pixels.size()) {
        // An inner product with "differs" in place of multiplication: it adds 1 for each unequal
        // pair. It needs pictures of equal size, which the condition above ensures.
        const auto differing =
            std::inner_product(shown.pixels.begin(), shown.pixels.end(), target.pixels.begin(), 0, std::plus<>(),
                               [](const auto& a, const auto& b) { return a == b ? 0 : 1; });
        ADD_FAILURE() << differing << " of 65536 pixels of the target view differ from the halved picture";
    }
    EXPECT_TRUE(matched);

    EXPECT_TRUE(PollUntil([&] { return ViewsConsistent(); }, 30s))
        << "the difference view never matched the best and target views";
    // The listing right of the best view and, after ten iterations, the status text below the target.
    EXPECT_TRUE(PollUntil([&] { return HasForeground(532, 0, 1024 - 532, 260); }, 20s));
    // The area ends at x 272, where the difference view begins, so only the status text can count
    // as foreground.
    EXPECT_TRUE(PollUntil([&] { return HasForeground(16, 268, 272 - 16, 700 - 268); }, 60s));
}

TEST_F(VelquinWin32WindowTest, OnlyPressesOnTheTargetViewPrintMouseDown)
{
    // The presses that must print nothing come first. Input is handled in order, so once both
    // lines of the target view are out, the earlier presses have been handled too.
    ASSERT_NO_FATAL_FAILURE(Click(400, 100, 0));  // best view
    ASSERT_NO_FATAL_FAILURE(Click(400, 400, 0));  // difference view
    ASSERT_NO_FATAL_FAILURE(Click(100, 500, 0));  // status label
    ASSERT_NO_FATAL_FAILURE(Click(700, 300, 1));  // listing label
    ASSERT_NO_FATAL_FAILURE(Click(4, 690, 0));    // bare window
    ASSERT_NO_FATAL_FAILURE(Click(100, 100, 0));  // target view, left button
    ASSERT_NO_FATAL_FAILURE(Click(200, 50, 1));   // target view, right button
    ASSERT_TRUE(program->WaitForOutput("MouseDown", 2, 20s)) << program->Output();

    ASSERT_NO_FATAL_FAILURE(RequestClose());
    ASSERT_EQ(program->WaitForExit(20s), std::optional<int>(0)) << program->EndDescription();
    // Compared only after the exit, when the output is complete, so an extra line from any other
    // press would show.
    EXPECT_EQ(WithoutCarriageReturns(program->Output()), "MouseDown\nMouseDown\n");
}

TEST_F(VelquinWin32WindowTest, CloseRequestEndsTheProgramWithinThreeSecondsWithStatusZero)
{
    // Let the evolution run for a moment first, so the request meets a busy loop.
    ASSERT_TRUE(PollUntil([&] { return HasForeground(532, 0, 1024 - 532, 700); }, 20s));
    ASSERT_NO_FATAL_FAILURE(RequestClose());
    // The clock starts after the keys are sent, which leaves the wait for the foreground out of
    // the measured time.
    const auto requested = std::chrono::steady_clock::now();
    const std::optional<int> status = program->WaitForExit(10s);
    const auto elapsed = std::chrono::steady_clock::now() - requested;

    ASSERT_EQ(status, std::optional<int>(0)) << program->EndDescription() << program->Output() << program->Errors();
    EXPECT_LT(elapsed, 3s);
    EXPECT_EQ(program->Output(), "");
}

// With a display to open a window on: a missing and a corrupt picture each give their line and status 1,
// and no window appears while the program runs.
TEST(VelquinWin32StartFailureTest, UnusablePictureGivesItsLineStatusOneAndNoWindow)
{
    struct Case {
        const char* name;
        bool writeFile;
        const char* reason;
    };
    for (const Case& row : {Case{"missing", false, "cannot open"}, Case{"corrupt", true, "not a readable picture"}}) {
        SCOPED_TRACE(row.name);
        test_support::ScratchDirectory folder;
        if (row.writeFile)
            folder.Write("tralo_color.bmp", std::string("BM this is no picture"));
        CChildProcess program(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Inherit);
        ASSERT_TRUE(program.Started());
        bool windowSeen = false;
        std::optional<int> status;
        PollUntil(
            [&] {
                // Unlike FindVelquinWindow this counts a hidden window too, and one sighting is
                // kept for the rest of the run. The 1 ms wait for the exit keeps the looks close
                // together.
                windowSeen = windowSeen || FindWindowA("MainWindow", "Velquin") != nullptr;
                status = program.WaitForExit(1ms);
                return status.has_value();
            },
            30s);
        // A program still running after 30 s leaves status empty, which also fails here.
        EXPECT_EQ(status, std::optional<int>(1)) << program.EndDescription();
        EXPECT_FALSE(windowSeen);
        const std::string output = WithoutCarriageReturns(program.Output());
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_EQ(output.rfind("error: ", 0), 0u) << output;
        EXPECT_NE(output.find(row.reason), std::string::npos) << output;
    }
}

}  // namespace
