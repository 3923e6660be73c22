// The real executable on the X display named by DISPLAY, started in a temporary folder holding the demo's
// target picture. The window is found and read back with Xlib; mouse presses come from xdotool, the close
// request is the WM_DELETE_WINDOW client message a window manager would send.

// GoogleTest comes before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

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

#include "program_run.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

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

int ShiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Runs xdotool with the given arguments and waits for it.
bool RunXdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {"xdotool"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display; DISPLAY must name one";
        target = Halved(ReadDemoPicture());
        ASSERT_EQ(target.width, 256) << "the demo picture could not be read";
        ASSERT_EQ(target.height, 256);
        std::filesystem::copy_file(std::filesystem::path(VELQUIN_DATA_DIR) / "tralo_color.bmp",
                                   folder.Path() / "tralo_color.bmp");
        program.emplace(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Inherit);
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(PollUntil([&] { return (window = FindWindow("Velquin")) != 0; }, 20s))
            << "no window titled Velquin appeared; output: " << program->Output() << program->Errors();
    }

    void TearDown() override
    {
        program.reset();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // A viewable window with the given name, searched two levels below the root so that a window
    // manager's frame does not hide it.
    Window FindWindow(const char* name)
    {
        std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
            Window root = 0, parentOfParent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, parent, &root, &parentOfParent, &children, &count))
                return 0;
            Window found = 0;
            for (unsigned int i = 0; i < count && found == 0; ++i) {
                char* windowName = nullptr;
                XWindowAttributes attributes;
                if (XFetchName(display, children[i], &windowName) && windowName != nullptr) {
                    if (std::string(windowName) == name && XGetWindowAttributes(display, children[i], &attributes) &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(windowName);
                }
                if (found == 0 && depth > 0)
                    found = search(children[i], depth - 1);
            }
            if (children != nullptr)
                XFree(children);
            return found;
        };
        return search(DefaultRootWindow(display), 1);
    }

    // The window's pixels in a rectangle of its client area.
    Picture Screenshot(int x, int y, int width, int height)
    {
        Picture picture;
        XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return picture;
        picture.width = width;
        picture.height = height;
        const int redShift = ShiftOf(image->red_mask);
        const int greenShift = ShiftOf(image->green_mask);
        const int blueShift = ShiftOf(image->blue_mask);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                picture.pixels.push_back({static_cast<uint8_t>((pixel & image->red_mask) >> redShift),
                                          static_cast<uint8_t>((pixel & image->green_mask) >> greenShift),
                                          static_cast<uint8_t>((pixel & image->blue_mask) >> blueShift)});
            }
        }
        XDestroyImage(image);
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
    void Click(int x, int y, int button)
    {
        int screenX = 0, screenY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child);
        ASSERT_TRUE(RunXdotool({"mousemove", "--sync", std::to_string(screenX), std::to_string(screenY), "click",
                                std::to_string(button)}));
    }

    void RequestClose()
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    Display* display = nullptr;
    Window window = 0;
    Picture target;
    CTemporaryFolder folder;
    std::optional<CChildProcess> program;
};

TEST_F(VelquinWindowTest, WindowShowsTheHalvedTargetPixelForPixel)
{
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 700);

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
    RequestClose();
    ASSERT_EQ(program->WaitForExit(20s), std::optional<int>(0));
    EXPECT_EQ(program->Output(), "MouseDown\nMouseDown\n");
}

TEST_F(VelquinWindowTest, CloseRequestEndsTheProgramPromptlyWithStatusZero)
{
    // Let the evolution run for a moment first, so the request meets a busy loop.
    ASSERT_TRUE(PollUntil([&] { return HasForeground(532, 0, 1024 - 532, 700); }, 20s));
    const auto requested = std::chrono::steady_clock::now();
    RequestClose();
    const std::optional<int> status = program->WaitForExit(10s);
    const auto elapsed = std::chrono::steady_clock::now() - requested;

    ASSERT_EQ(status, std::optional<int>(0)) << program->Output() << program->Errors();
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(program->Output(), "");
}

}  // namespace
