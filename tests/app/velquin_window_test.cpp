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
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;

struct Rgb8 {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb8&) const = default;
};

// A picture as rows of pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;
    Rgb8 At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

// The demo picture is a plain 24-bit BMP, bottom row first; read here independently of the program.
Picture ReadDemoPicture()
{
    std::ifstream file(std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Picture picture;
    if (bytes.size() < 54 || LittleEndian(bytes, 28, 2) != 24)
        return picture;
    picture.width = static_cast<int>(LittleEndian(bytes, 18, 4));
    picture.height = static_cast<int>(LittleEndian(bytes, 22, 4));
    const size_t offset = LittleEndian(bytes, 10, 4);
    const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) / 4 * 4;
    if (bytes.size() < offset + stride * picture.height)
        return Picture{};
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = bytes.data() + offset + stride * (picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[static_cast<size_t>(y) * picture.width + x] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    }
    return picture;
}

// Halving by two in both directions keeps the top-left pixel of every 2 x 2 block.
Picture Halved(const Picture& picture)
{
    Picture halved;
    halved.width = picture.width / 2;
    halved.height = picture.height / 2;
    for (int y = 0; y < halved.height; ++y)
        for (int x = 0; x < halved.width; ++x)
            halved.pixels.push_back(picture.At(2 * x, 2 * y));
    return halved;
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The difference view (272, 288) shows |best - target| of the best view (272, 8) channel by channel.
bool DifferenceMatchesBestAndTarget(const Picture& best, const Picture& difference, const Picture& target)
{
    if (best.pixels.size() != target.pixels.size() || difference.pixels.size() != target.pixels.size())
        return false;
    for (size_t i = 0; i < target.pixels.size(); ++i) {
        const Rgb8 b = best.pixels[i], t = target.pixels[i], d = difference.pixels[i];
        if (d.red != std::abs(b.red - t.red) || d.green != std::abs(b.green - t.green) ||
            d.blue != std::abs(b.blue - t.blue))
            return false;
    }
    return true;
}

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
        const std::vector<uint8_t> bytes = x.Capture(originX + left, originY + top, width, height);
        Picture picture;
        if (bytes.size() != static_cast<size_t>(width) * height * 3)
            return picture;
        picture.width = width;
        picture.height = height;
        for (size_t i = 0; i < bytes.size(); i += 3)
            picture.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
        return picture;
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
