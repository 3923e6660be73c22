// The real executable with its window, started in a temporary folder holding the demo's target picture,
// on the platform's native layer: on the X display named by DISPLAY, or under Wine on it. The window is
// found and read back through the layer's test driver; presses and the close request are real input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/demo_picture.h"
#include "support/poll_until.h"
#include "support/scratch_directory.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;
using test_support::Picture;
using test_support::PollUntil;

// Standard output of a Windows console program in text mode ends its lines with CR LF.
std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

std::string DemoPicturePath()
{
    return (std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp").string();
}

class VelquinWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unavailable = driver->Unavailable();
        ASSERT_TRUE(unavailable.empty()) << unavailable;
        ASSERT_EQ(driver->FindShownWindow("Velquin"), 0u) << "another Velquin window is open";
        target = test_support::Halved(test_support::ReadBmpPicture(DemoPicturePath()));
        ASSERT_EQ(target.width, 256) << "the demo picture could not be read";
        ASSERT_EQ(target.height, 256);
        std::filesystem::copy_file(DemoPicturePath(), std::filesystem::path(folder.Path()) / "tralo_color.bmp");
        program.emplace(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Inherit);
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(PollUntil([&] { return (window = driver->FindShownWindow("Velquin")) != 0; }, 20s))
            << "no window titled Velquin appeared; output: " << program->Output() << program->Errors();
        ASSERT_TRUE(driver->ClientArea(window, originX, originY, width, height));
    }

    void TearDown() override { program.reset(); }

    // The window's pixels in a rectangle of its client area.
    Picture Screenshot(int left, int top, int shotWidth, int shotHeight)
    {
        return test_support::FromRgbBytes(driver->Capture(originX + left, originY + top, shotWidth, shotHeight),
                                          shotWidth, shotHeight);
    }

    // One screenshot holds both views, so the two are read in one request.
    bool ViewsConsistent()
    {
        const Picture both = Screenshot(272, 8, 256, 536);
        if (both.pixels.size() != static_cast<size_t>(256 * 536))
            return false;
        Picture best{256, 256, {both.pixels.begin(), both.pixels.begin() + 256 * 256}};
        Picture difference{256, 256, {both.pixels.begin() + 256 * 280, both.pixels.end()}};
        return test_support::DifferenceMatchesBestAndTarget(best, difference, target);
    }

    // Whether anything but the plain window colour shows in a rectangle; the margin at the top-left
    // corner is covered by no widget.
    bool HasForeground(int left, int top, int areaWidth, int areaHeight)
    {
        const test_support::Rgb8 background = Screenshot(2, 2, 1, 1).At(0, 0);
        const Picture area = Screenshot(left, top, areaWidth, areaHeight);
        return std::any_of(area.pixels.begin(), area.pixels.end(),
                           [&](const test_support::Rgb8& pixel) { return !(pixel == background); });
    }

    // Presses and releases a mouse button at a position of the client area; the input reaches the
    // program in the order of the calls.
    void Click(int left, int top, int button) { ASSERT_TRUE(driver->ClickAt(originX + left, originY + top, button)); }

    // The user's close request, given once the window has the keyboard.
    void RequestClose()
    {
        driver->Activate(window);
        ASSERT_TRUE(PollUntil([&] { return driver->IsActive(window); }, 10s));
        ASSERT_TRUE(driver->RequestClose(window));
    }

    std::unique_ptr<CWindowDriver> driver = MakeWindowDriver();
    CWindowDriver::NativeWindow window = 0;
    int originX = 0, originY = 0, width = 0, height = 0;
    Picture target;
    test_support::ScratchDirectory folder;
    std::optional<CChildProcess> program;
};

TEST_F(VelquinWindowTest, WindowShowsTheHalvedTargetPixelForPixel)
{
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
    ASSERT_NO_FATAL_FAILURE(Click(400, 100, kLeftButton));   // best view
    ASSERT_NO_FATAL_FAILURE(Click(400, 400, kLeftButton));   // difference view
    ASSERT_NO_FATAL_FAILURE(Click(100, 500, kLeftButton));   // status label
    ASSERT_NO_FATAL_FAILURE(Click(700, 300, kRightButton));  // listing label
    ASSERT_NO_FATAL_FAILURE(Click(4, 690, kLeftButton));     // bare window
    ASSERT_NO_FATAL_FAILURE(Click(100, 100, kLeftButton));   // target view, left button
    ASSERT_NO_FATAL_FAILURE(Click(200, 50, kRightButton));   // target view, right button
    ASSERT_TRUE(program->WaitForOutput("MouseDown", 2, 20s)) << program->Output();

    // Events are handled in the order they came, so once the two lines are out every earlier press has
    // been handled; the rest of the output shows after the program ended.
    ASSERT_NO_FATAL_FAILURE(RequestClose());
    ASSERT_EQ(program->WaitForExit(20s), std::optional<int>(0)) << program->EndDescription();
    EXPECT_EQ(WithoutCarriageReturns(program->Output()), "MouseDown\nMouseDown\n");
}

TEST_F(VelquinWindowTest, CloseRequestEndsTheProgramPromptlyWithStatusZero)
{
    // Let the evolution run for a moment first, so the request meets a busy loop.
    ASSERT_TRUE(PollUntil([&] { return HasForeground(532, 0, 1024 - 532, 700); }, 20s));
    ASSERT_NO_FATAL_FAILURE(RequestClose());
    const auto requested = std::chrono::steady_clock::now();
    const std::optional<int> status = program->WaitForExit(10s);
    const auto elapsed = std::chrono::steady_clock::now() - requested;

    ASSERT_EQ(status, std::optional<int>(0)) << program->EndDescription() << program->Output() << program->Errors();
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(program->Output(), "");
}

// With a display to open a window on: a missing and a corrupt picture each give their line and status 1,
// and no window appears while the program runs.
TEST(VelquinWindowStartFailureTest, UnusablePictureGivesItsLineStatusOneAndNoWindow)
{
    const std::unique_ptr<CWindowDriver> driver = MakeWindowDriver();
    const std::string unavailable = driver->Unavailable();
    ASSERT_TRUE(unavailable.empty()) << unavailable;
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
                windowSeen = windowSeen || driver->FindShownWindow("Velquin") != 0;
                status = program.WaitForExit(1ms);
                return status.has_value();
            },
            30s);
        EXPECT_EQ(status, std::optional<int>(1)) << program.EndDescription();
        EXPECT_FALSE(windowSeen);
        const std::string output = WithoutCarriageReturns(program.Output());
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_EQ(output.rfind("error: ", 0), 0u) << output;
        EXPECT_NE(output.find(row.reason), std::string::npos) << output;
    }
}

}  // namespace
