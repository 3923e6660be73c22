// The real executable on the X display named by DISPLAY, started in a temporary folder holding the demo's
// target picture. The window is found and read back through the test session's own X connection; mouse
// presses come from xdotool, the close request is the WM_DELETE_WINDOW client message a window manager
// would send.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/demo_picture.h"
#include "support/poll_until.h"
#include "support/scratch_directory.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;
using test_support::DifferenceMatchesBestAndTarget;
using test_support::Halved;
using test_support::Picture;
using test_support::Rgb8;

Picture ReadDemoPicture()
{
    return test_support::ReadBmpPicture((std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp").string());
}

using test_support::PollUntil;

class VelquinWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.IsOpen()) << "no X display; DISPLAY must name one";
        target = Halved(ReadDemoPicture());
        ASSERT_EQ(target.width, 256) << "the demo picture could not be read";
        ASSERT_EQ(target.height, 256);
        std::filesystem::copy_file(std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp",
                                   std::filesystem::path(folder.Path()) / "tralo_color.bmp");
        program.emplace(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Inherit);
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(PollUntil([&] { return (window = x.FindWindow("Velquin")) != 0; }, 20s))
            << "no window titled Velquin appeared; output: " << program->Output() << program->Errors();
    }

    void TearDown() override { program.reset(); }

    // The window's pixels in a rectangle of its client area.
    Picture Screenshot(int left, int top, int width, int height)
    {
        int originX = 0, originY = 0;
        x.ScreenPosition(window, originX, originY);
        return test_support::FromRgbBytes(x.Capture(originX + left, originY + top, width, height), width, height);
    }

    // One screenshot holds both views, so the two are read in one request.
    bool ViewsConsistent()
    {
        const Picture both = Screenshot(272, 8, 256, 536);
        if (both.pixels.size() != static_cast<size_t>(256 * 536))
            return false;
        Picture best{256, 256, {both.pixels.begin(), both.pixels.begin() + 256 * 256}};
        Picture difference{256, 256, {both.pixels.begin() + 256 * 280, both.pixels.end()}};
        return DifferenceMatchesBestAndTarget(best, difference, target);
    }

    // The plain window colour: the margin at the top-left corner is covered by no widget.
    Rgb8 Background() { return Screenshot(2, 2, 1, 1).At(0, 0); }

    bool HasForeground(int x, int y, int width, int height)
    {
        const Rgb8 background = Background();
        const Picture area = Screenshot(x, y, width, height);
        for (const Rgb8& pixel : area.pixels)
            if (!(pixel == background))
                return true;
        return false;
    }

    // Presses and releases a mouse button at a position of the client area.
    // Presses and releases a mouse button at a position of the client area, and waits until xdotool has
    // sent both, so that presses reach the program in the order of the calls.
    void Click(int left, int top, int button)
    {
        int originX = 0, originY = 0;
        x.ScreenPosition(window, originX, originY);
        ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + std::to_string(originX + left) + " " +
                                      std::to_string(originY + top) + " click " + std::to_string(button)));
    }

    CXSession x;
    unsigned long window = 0;
    Picture target;
    test_support::ScratchDirectory folder;
    std::optional<CChildProcess> program;
};

TEST_F(VelquinWindowTest, WindowShowsTheHalvedTargetPixelForPixel)
{
    int width = 0, height = 0;
    ASSERT_TRUE(x.Size(window, width, height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 700);

    // The target view sits at (8, 8) and shows the working target at its own size.
    Picture shown;
    const bool matched = PollUntil([&] { return (shown = Screenshot(8, 8, 256, 256)).pixels == target.pixels; }, 20s);
    if (!matched && shown.pixels.size() == target.pixels.size()) {
        int differing = 0;
        for (size_t i = 0; i < shown.pixels.size(); ++i)
            differing += shown.pixels[i] == target.pixels[i] ? 0 : 1;
        ADD_FAILURE() << differing << " of 65536 pixels of the target view differ from the halved picture";
    }
    EXPECT_TRUE(matched);
}

TEST_F(VelquinWindowTest, BestAndDifferenceViewsAndListingFillAfterTheFirstIteration)
{
    EXPECT_TRUE(PollUntil([&] { return ViewsConsistent(); }, 30s))
        << "the difference view never matched the best and target views";

    // The listing label starts at x 532, right of the best view, and fills with the first best genome.
    EXPECT_TRUE(PollUntil([&] { return HasForeground(532, 0, 1024 - 532, 260); }, 20s));
}

TEST_F(VelquinWindowTest, StatusTextAppearsAfterTheTenthIterationAndHidesNoOtherView)
{
    // The status label starts at (16, 268); left of the difference view (x 272) only its text can show.
    ASSERT_TRUE(PollUntil([&] { return HasForeground(16, 268, 272 - 16, 700 - 268); }, 60s));

    // The label's area reaches under the difference view and the listing, which were created after it
    // and stay in front of it while the status text changes. Early on nearly every iteration repaints
    // them; the samples of the last second, when new best genomes have become rarer, must show them.
    std::vector<bool> shown;
    const auto until = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < until) {
        shown.push_back(ViewsConsistent() && HasForeground(532, 300, 1024 - 532, 360));
        std::this_thread::sleep_for(100ms);
    }
    const size_t recent = std::min<size_t>(10, shown.size());
    const auto shownRecently = std::count(shown.end() - static_cast<std::ptrdiff_t>(recent), shown.end(), true);
    EXPECT_GE(shownRecently * 2, static_cast<std::ptrdiff_t>(recent))
        << "the status label hides the difference view or the listing in " << recent - shownRecently << " of the last "
        << recent << " screenshots";
}

TEST_F(VelquinWindowTest, OnlyPressesOnTheTargetViewPrintMouseDown)
{
    Click(400, 100, 1);  // best view
    Click(400, 400, 1);  // difference view
    Click(100, 500, 1);  // status label
    Click(700, 300, 3);  // listing label
    Click(4, 690, 1);    // bare window
    Click(100, 100, 1);  // target view, left button
    Click(200, 50, 3);   // target view, right button
    ASSERT_TRUE(program->WaitForOutput("MouseDown\n", 2, 20s)) << program->Output();

    // Events are handled in the order they came, so once the two lines are out every earlier press has
    // been handled; the rest of the output shows after the program ended.
    x.RequestClose(window);
    ASSERT_EQ(program->WaitForExit(20s), std::optional<int>(0));
    EXPECT_EQ(program->Output(), "MouseDown\nMouseDown\n");
}

TEST_F(VelquinWindowTest, CloseRequestEndsTheProgramPromptlyWithStatusZero)
{
    // Let the evolution run for a moment first, so the request meets a busy loop.
    ASSERT_TRUE(PollUntil([&] { return HasForeground(532, 0, 1024 - 532, 700); }, 20s));
    const auto requested = std::chrono::steady_clock::now();
    x.RequestClose(window);
    const std::optional<int> status = program->WaitForExit(10s);
    const auto elapsed = std::chrono::steady_clock::now() - requested;

    ASSERT_EQ(status, std::optional<int>(0)) << program->Output() << program->Errors();
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(program->Output(), "");
}

}  // namespace
