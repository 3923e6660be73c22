// The FLTK window layer on a real X display, driven by real X input (xdotool) and read back through
// the toolkit's interfaces and the screen.
#include <gtest/gtest.h>

#include <FL/x.H>
#include <GL/gl.h>
#include <GL/glx.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "window_test_fixture.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;

class FltkWindowTest : public CWindowTestFixture {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        // Everything the tests read back goes through this connection.
        ASSERT_TRUE(x.IsOpen()) << "the test's own connection to " << std::getenv("DISPLAY") << " did not open";
        OpenWindow(std::to_string(getpid()));
    }

    // Shows the main window and waits until it is on screen; its client area's screen position goes to
    // originX, originY.
    void ShowWindow()
    {
        window->Show(nullptr);
        ASSERT_TRUE(PumpUntil([&] {
            xWindow = x.FindWindow(title);
            return xWindow != 0 && x.IsMapped(xWindow);
        }));
        ASSERT_TRUE(x.ScreenPosition(xWindow, originX, originY));
        Pump(100ms);
    }

    // xdotool commands with positions in the client area: "{x,y}" is written as screen coordinates.
    std::string At(int clientX, int clientY) const
    {
        return std::to_string(originX + clientX) + " " + std::to_string(originY + clientY);
    }

    CXSession x;
    unsigned long xWindow = 0;
};

TEST_F(FltkWindowTest, ButtonAndCheckBoxClicks)
{
    Widget* button = window->CreateButton(20, 20, 100, 30, "Press", nullptr);
    Widget* check = window->CreateCheckBox(20, 70, 120, 30, "Tick", false, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(check, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());

    RunXdotool("mousemove --sync " + At(60, 35) + " click 1");
    ASSERT_TRUE(WaitForEvent("ButtonClicked 0"));
    RunXdotool("mousemove --sync " + At(30, 85) + " click 1");
    ASSERT_TRUE(WaitForEvent("ValueChanged 1 1"));
    int32_t value = -5;
    EXPECT_TRUE(window->GetWidgetValue(check, &value));
    EXPECT_EQ(value, 1);
    RunXdotool("click 1");
    ASSERT_TRUE(WaitForEvent("ValueChanged 1 0"));
    Pump(100ms);
    EXPECT_EQ(receiver.Matching("ButtonClicked").size(), 1u);
    EXPECT_EQ(receiver.events.size(), 3u);

    // Set by the program: the state changes and no event is sent.
    EXPECT_TRUE(window->SetWidgetValue(check, 5));
    EXPECT_TRUE(window->GetWidgetValue(check, &value));
    EXPECT_EQ(value, 1);
    char text[16];
    EXPECT_TRUE(window->GetWidgetText(check, text, sizeof text));
    EXPECT_STREQ(text, "Tick");
    EXPECT_TRUE(window->SetWidgetText(button, "Again"));
    EXPECT_TRUE(window->GetWidgetText(button, text, sizeof text));
    EXPECT_STREQ(text, "Again");
    Pump(50ms);
    EXPECT_EQ(receiver.events.size(), 3u);
}

TEST_F(FltkWindowTest, TypingIntoATextEditReportsEveryChange)
{
    Widget* edit = window->CreateTextEdit(20, 20, 200, 30, "", nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    RunXdotool("mousemove --sync " + At(100, 35) + " click 1 sleep 0.1 type ab");
    ASSERT_TRUE(PumpUntil([&] { return receiver.Matching("ValueChanged 0 -1").size() >= 2; }));
    char text[16] = {};
    EXPECT_TRUE(window->GetWidgetText(edit, text, sizeof text));
    EXPECT_STREQ(text, "ab");
    // A text set by the program is a change too.
    receiver.events.clear();
    EXPECT_TRUE(window->SetWidgetText(edit, "xyz"));
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 -1"));
    EXPECT_TRUE(window->GetWidgetText(edit, text, 3));
    EXPECT_STREQ(text, "xy");
}

TEST_F(FltkWindowTest, SliderDragAndRedrawsReportThePosition)
{
    Widget* slider = window->CreateSlider(20, 20, 220, 34, 0, 100, 10, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    // Every redraw reports the position, the first one included.
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 0"));
    RunXdotool("mousemove --sync " + At(28, 33) + " mousedown 1 sleep 0.1 mousemove --sync " + At(140, 33) +
               " sleep 0.1 mousemove --sync " + At(260, 33) + " sleep 0.1 mouseup 1");
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 100"));
    int32_t value = 0;
    EXPECT_TRUE(window->GetWidgetValue(slider, &value));
    EXPECT_EQ(value, 100);

    receiver.events.clear();
    EXPECT_TRUE(window->SetWidgetValue(slider, 30));
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 30"));
    receiver.events.clear();
    EXPECT_TRUE(window->SetWidgetValue(slider, 30));  // unchanged, still redrawn and reported
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 30"));
    EXPECT_TRUE(window->SetWidgetValue(slider, 1000));  // kept inside the range
    EXPECT_TRUE(window->GetWidgetValue(slider, &value));
    EXPECT_EQ(value, 100);
    // Tick marks every step below the track: 0, 10, ..., 100 are eleven marks.
    Pump(50ms);
    const std::vector<uint8_t> ticks = x.Capture(originX + 20, originY + 49, 220, 1);
    const std::vector<uint8_t> face(ticks.begin(), ticks.begin() + 3);
    int marks = 0;
    bool inMark = false;
    for (size_t i = 0; i < ticks.size(); i += 3) {
        const bool marked = !std::equal(face.begin(), face.end(), ticks.begin() + static_cast<long>(i));
        marks += marked && !inMark ? 1 : 0;
        inMark = marked;
    }
    EXPECT_EQ(marks, 11);
    char text[8] = "keep";
    EXPECT_FALSE(window->GetWidgetText(slider, text, sizeof text));
    EXPECT_FALSE(window->SetWidgetText(slider, "x"));
}

TEST_F(FltkWindowTest, ComboBoxReportsOnlyTheUsersPick)
{
    const char* items[] = {"first", "second/half", "third"};
    Widget* combo = window->CreateComboBox(20, 20, 160, 28, 3, items, 1, nullptr);
    Widget* empty = window->CreateComboBox(20, 80, 160, 28, 0, nullptr, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    int32_t value = 0;
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(window->GetWidgetValue(empty, &value));
    EXPECT_EQ(value, -1);
    // The menu opens on the press; the arrow key moves to the next item and Return picks it.
    RunXdotool("mousemove --sync " + At(100, 34) + " click 1 sleep 0.3 key Down sleep 0.1 key Return");
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 2"));
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 2);
    receiver.events.clear();
    EXPECT_TRUE(window->SetWidgetValue(combo, 0));
    Pump(100ms);
    EXPECT_TRUE(receiver.Matching("ValueChanged 0").empty());
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(window->SetWidgetValue(combo, 7));  // no such item: nothing selected
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, -1);
}

class ImageWidgetTest : public FltkWindowTest {
protected:
    void SetUp() override
    {
        FltkWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        button = window->CreateButton(300, 20, 80, 30, "Other", nullptr);
        image = window->CreateImageWidget(20, 20, 200, 150, nullptr);
        ASSERT_NE(image, nullptr);
        CPixelImage picture(100, 80, Gray, false);
        std::memset(picture.pixels, 90, picture.PixelByteCount());
        ASSERT_TRUE(window->SetWidgetImage(image, &picture));
        ASSERT_NO_FATAL_FAILURE(ShowWindow());
    }
    Widget* button = nullptr;
    Widget* image = nullptr;
};

TEST_F(ImageWidgetTest, DragGivesRegionAndClickGivesPoint)
{
    RunXdotool("mousemove --sync " + At(30, 40) + " mousedown 1 sleep 0.05 mousemove --sync " + At(50, 25) +
               " sleep 0.05 mousemove --sync " + At(400, 25) + " sleep 0.05 mouseup 1");
    ASSERT_TRUE(WaitForEvent("RegionSelected 1 10 5 30 20"));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 380 5"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 1 0 10 20");

    receiver.events.clear();
    RunXdotool("mousemove --sync " + At(27, 29) + " click 1");
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 7 9"));
    EXPECT_EQ(WithoutMoves(receiver.events),
              (std::vector<std::string>{"MouseDown 1 0 7 9", "PointSelected 1 7 9", "MouseUp 1 0 7 9"}));
    receiver.events.clear();
    RunXdotool("click 3 click 2");
    ASSERT_TRUE(WaitForEvent("MouseUp 1 2 7 9"));
    EXPECT_EQ(receiver.Matching("MouseDown"), (std::vector<std::string>{"MouseDown 1 1 7 9", "MouseDown 1 2 7 9"}));
    EXPECT_TRUE(receiver.Matching("PointSelected").empty());
}

TEST_F(ImageWidgetTest, FrameFollowsTheDragOnScreenAndGoesWithTheRelease)
{
    const std::vector<uint8_t> blue{0, 0, 255};
    const std::vector<uint8_t> grey{90, 90, 90};
    auto pictureAt = [&](int pictureX, int pictureY) {
        return x.Capture(originX + 20 + pictureX, originY + 20 + pictureY, 1, 1);
    };
    RunXdotool("mousemove --sync " + At(30, 40) + " mousedown 1 sleep 0.05 mousemove --sync " + At(50, 25));
    ASSERT_TRUE(WaitForEvent("MouseMove 1 30 5"));
    // Box (10,5)-(30,20): its top-left corner is framed, its right column is not.
    EXPECT_TRUE(PumpUntil([&] { return pictureAt(10, 5) == blue; }, 2000ms));
    EXPECT_EQ(pictureAt(29, 19), blue);
    EXPECT_EQ(pictureAt(30, 19), grey);
    EXPECT_EQ(pictureAt(15, 10), grey);
    RunXdotool("mouseup 1");
    ASSERT_TRUE(WaitForEvent("RegionSelected 1 10 5 30 20"));
    EXPECT_TRUE(PumpUntil([&] { return pictureAt(10, 5) == grey && pictureAt(29, 19) == grey; }, 2000ms));
}

TEST_F(ImageWidgetTest, KeysReachTheImageOnlyAfterAPressInIt)
{
    x.Focus(xWindow);
    RunXdotool("mousemove --sync " + At(150, 120) + " key b");
    Pump(300ms);
    EXPECT_TRUE(receiver.Matching("Key").empty());
    RunXdotool("click 1 sleep 0.1 key a sleep 0.05 key Left");
    ASSERT_TRUE(WaitForEvent("KeyUp 1 0"));
    EXPECT_EQ(receiver.Matching("Key"),
              (std::vector<std::string>{"KeyDown 1 97", "KeyUp 1 97", "KeyDown 1 0", "KeyUp 1 0"}));
    // Escape goes to the focused image like any key and closes nothing.
    RunXdotool("key Escape");
    ASSERT_TRUE(WaitForEvent("KeyUp 1 27"));
    EXPECT_FALSE(quitSeen);
    EXPECT_TRUE(x.IsMapped(xWindow));
}

// The screen shows the picture at the widget's top-left corner, byte for byte.
TEST_F(ImageWidgetTest, PicturesArePixelExactOnScreen)
{
    struct Row {
        const char* name;
        int32_t width;
        int32_t height;
        ImageType type;
    };
    for (const Row& row : {Row{"colour, 5 wide (rows padded)", 5, 3, Rgb}, Row{"colour, 4 wide", 4, 4, Rgb},
                           Row{"grey", 7, 5, Gray}, Row{"larger than the widget", 260, 20, Rgb}}) {
        SCOPED_TRACE(row.name);
        CPixelImage picture(row.width, row.height, row.type, false);
        for (size_t i = 0; i < picture.PixelByteCount(); ++i)
            picture.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
        ASSERT_TRUE(window->SetWidgetImage(image, &picture));
        const int shownWidth = std::min(row.width, 200);
        const std::vector<uint8_t> expected = ShownBytes(picture, shownWidth);
        // The copy was taken at the call: changing the image now must not show.
        std::memset(picture.pixels, 0, picture.PixelByteCount());
        std::vector<uint8_t> shown;
        EXPECT_TRUE(PumpUntil(
            [&] {
                shown = x.Capture(originX + 20, originY + 20, shownWidth, row.height);
                return shown == expected;
            },
            2000ms));
        EXPECT_EQ(shown, expected);
        // Nothing beyond the widget's own width is painted: the window's background shows there.
        if (row.width > 200) {
            EXPECT_EQ(x.Capture(originX + 221, originY + 20, 1, 1), x.Capture(originX + 250, originY + 250, 1, 1));
        }
    }
}

TEST_F(ImageWidgetTest, LatestPictureShowsAfterABurstOfUpdates)
{
    CPixelImage picture(32, 32, Rgb, false);
    for (int i = 0; i < 200; ++i) {
        std::memset(picture.pixels, i, picture.PixelByteCount());
        window->SetWidgetImage(image, &picture);
        handler->PollEvents();
    }
    // The application stops giving pictures; polling alone brings the last one to the screen.
    const std::vector<uint8_t> expected(32 * 32 * 3, 199);
    EXPECT_TRUE(PumpUntil([&] { return x.Capture(originX + 20, originY + 20, 32, 32) == expected; }, 2000ms));
}

// A widget created later stands in front: a label under an image widget redraws without covering it.
TEST_F(FltkWindowTest, LabelRedrawsBehindAnImageCreatedAfterIt)
{
    Widget* label = window->CreateLabel(10, 10, 400, 250, "", nullptr);
    Widget* image = window->CreateImageWidget(60, 40, 64, 48, nullptr);
    CPixelImage picture(64, 48, Rgb, false);
    for (size_t i = 0; i < picture.PixelByteCount(); ++i)
        picture.pixels[i] = static_cast<uint8_t>(i * 13);
    ASSERT_TRUE(window->SetWidgetImage(image, &picture));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    std::vector<uint8_t> expected(picture.pixels, picture.pixels + picture.PixelByteCount());
    ASSERT_TRUE(PumpUntil([&] { return x.Capture(originX + 60, originY + 40, 64, 48) == expected; }, 2000ms));
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "status line with enough words to run under the picture\n";
    for (int round = 0; round < 3; ++round) {
        text[0] = static_cast<char>('a' + round);
        ASSERT_TRUE(window->SetWidgetText(label, text.c_str()));
        Pump(40ms);
        EXPECT_EQ(x.Capture(originX + 60, originY + 40, 64, 48), expected) << "round " << round;
    }
    // The label's text does show beside the picture.
    const std::vector<uint8_t> background = x.Capture(originX + 450, originY + 300, 1, 1);
    const std::vector<uint8_t> textArea = x.Capture(originX + 10, originY + 10, 50, 30);
    bool drawn = false;
    for (size_t i = 0; i + 3 <= textArea.size(); i += 3)
        drawn = drawn || !std::equal(background.begin(), background.end(), textArea.begin() + static_cast<long>(i));
    EXPECT_TRUE(drawn);
}

TEST_F(FltkWindowTest, ModifierKeysAreReadFromTheKeyboardAtTheCall)
{
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    EXPECT_EQ(window->GetModifierKeys(), 0);
    RunXdotool("keydown Control_L keydown Alt_L");
    const bool held = PumpUntil([&] { return window->GetModifierKeys() == 6; }, 3000ms);
    RunXdotool("keyup Alt_L keyup Control_L keydown Shift_R");
    EXPECT_TRUE(held);
    EXPECT_TRUE(PumpUntil([&] { return window->GetModifierKeys() == 1; }, 3000ms));
    RunXdotool("keyup Shift_R");
    EXPECT_TRUE(PumpUntil([&] { return window->GetModifierKeys() == 0; }, 3000ms));
}

TEST_F(FltkWindowTest, CloseRequestEndsTheLoopAndEscapeDoesNot)
{
    Widget* label = window->CreateLabel(10, 10, 300, 40, "Status", nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    x.Focus(xWindow);
    RunXdotool("mousemove --sync " + At(200, 200) + " key Escape sleep 0.05 key Escape");
    Pump(400ms);
    EXPECT_FALSE(quitSeen);
    EXPECT_TRUE(x.IsMapped(xWindow));

    x.RequestClose(xWindow);
    ASSERT_TRUE(PumpUntil([&] { return quitSeen; }));
    // One window: it stays on screen after the close request.
    EXPECT_TRUE(x.IsMapped(xWindow));
    char text[16];
    EXPECT_TRUE(window->GetWidgetText(label, text, sizeof text));
    EXPECT_STREQ(text, "Status");
}

TEST_F(FltkWindowTest, SecondWindowHidesOnCloseAndTheLastEndsTheLoop)
{
    const std::string otherTitle = title + " second";
    std::unique_ptr<CMainWindowInterface> other(MakeMainWindow(500, 0, 200, 100, otherTitle.c_str()));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    other->Show(nullptr);
    unsigned long otherWindow = 0;
    ASSERT_TRUE(PumpUntil([&] { return (otherWindow = x.FindWindow(otherTitle)) != 0 && x.IsMapped(otherWindow); }));
    x.RequestClose(otherWindow);
    ASSERT_TRUE(PumpUntil([&] { return !x.IsMapped(otherWindow); }));
    EXPECT_FALSE(quitSeen);
    x.RequestClose(xWindow);
    ASSERT_TRUE(PumpUntil([&] { return quitSeen; }));
}

TEST_F(FltkWindowTest, OpenGlWidgetsSwitchContextsAndKeepTheirBackBuffers)
{
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    Widget* first = window->CreateGLWidget(20, 20, 64, 48, nullptr);
    Widget* second = window->CreateGLWidget(120, 20, 64, 48, nullptr);
    Widget* button = window->CreateButton(220, 20, 80, 30, "b", nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The OpenGL widgets took places 0 and 1.
    EXPECT_EQ(button->index, 2);
    Pump(100ms);

    // The GL views are child windows of the main window; find which is which by position.
    unsigned long firstWindow = 0, secondWindow = 0;
    for (const CXSession::Child& child : x.Children(xWindow)) {
        if (child.x == 20 && child.y == 20)
            firstWindow = child.window;
        if (child.x == 120 && child.y == 20)
            secondWindow = child.window;
    }
    ASSERT_NE(firstWindow, 0u);
    ASSERT_NE(secondWindow, 0u);

    auto clearAndRead = [](float red, float green, float blue) {
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    };
    auto readBack = [] {
        uint8_t pixel[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return std::vector<uint8_t>(pixel, pixel + 3);
    };
    // The most recently created widget is current.
    EXPECT_EQ(glXGetCurrentDrawable(), secondWindow);
    clearAndRead(1, 0, 0);
    EXPECT_EQ(readBack(), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_TRUE(window->MakeGLCurrent(first));
    EXPECT_EQ(glXGetCurrentDrawable(), firstWindow);
    clearAndRead(0, 1, 0);
    EXPECT_EQ(readBack(), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_TRUE(window->MakeGLCurrent(second));
    EXPECT_EQ(readBack(), (std::vector<uint8_t>{255, 0, 0}));
    GLint depthBits = 0, doubleBuffered = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
    EXPECT_GE(depthBits, 24);
    EXPECT_TRUE(doubleBuffered);

    // Swapping presents the red frame on screen.
    EXPECT_TRUE(window->SwapGLBuffers(second));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return x.Capture(originX + 150, originY + 40, 1, 1) == std::vector<uint8_t>{255, 0, 0};
        },
        2000ms));
    EXPECT_FALSE(window->SwapGLBuffers(button));
    EXPECT_FALSE(window->MakeGLCurrent(button));
    EXPECT_EQ(glXGetCurrentDrawable(), secondWindow);

    // A press in a GL widget reports the button and position but selects nothing.
    RunXdotool("mousemove --sync " + At(30, 25) + " click 1");
    ASSERT_TRUE(WaitForEvent("MouseUp 0 0 10 5"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 0 0 10 5");
    EXPECT_TRUE(receiver.Matching("PointSelected").empty());
}

TEST_F(FltkWindowTest, GlWidgetCreatedBeforeShowBecomesCurrentWhenShown)
{
    Widget* gl = window->CreateGLWidget(10, 10, 32, 32, nullptr);
    ASSERT_NE(gl, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    EXPECT_NE(glXGetCurrentContext(), nullptr);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_TRUE(window->SwapGLBuffers(gl));
}

// The pointer comes from outside the window straight into a view: its first position is a move.
TEST_F(FltkWindowTest, EnteringAViewSendsAMoveForTheFirstPosition)
{
    Widget* image = window->CreateImageWidget(100, 100, 80, 60, nullptr);
    Widget* gl = window->CreateGLWidget(250, 100, 80, 60, nullptr);
    ASSERT_NE(gl, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    struct Row {
        const char* name;
        Widget* view;
        int clientX, clientY;  // where the pointer enters
    };
    for (const Row& row : {Row{"image", image, 110, 112}, Row{"OpenGL", gl, 262, 130}}) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + std::to_string(originX + 700) + " " +
                                      std::to_string(originY + 600)));
        Pump(50ms);
        receiver.events.clear();
        ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + At(row.clientX, row.clientY)));
        const std::string expected = "MouseMove " + std::to_string(row.view->index) + " " +
                                     std::to_string(row.clientX - (row.view == image ? 100 : 250)) + " " +
                                     std::to_string(row.clientY - 100);
        ASSERT_TRUE(WaitForEvent(expected));
        EXPECT_EQ(receiver.events.front(), expected);
    }
}

// Shift down, a down, Shift up, a up: the release of a is an a, as the keyboard stands at the release.
TEST_F(FltkWindowTest, KeyReleaseIsTranslatedWithTheStateAtTheRelease)
{
    Widget* image = window->CreateImageWidget(20, 20, 100, 100, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + At(50, 50) + " click 1"));
    ASSERT_TRUE(WaitForEvent("MouseUp 0 0 30 30"));
    ASSERT_TRUE(RunXdotoolAndWait("keydown Shift_L keydown a keyup Shift_L keyup a"));
    ASSERT_TRUE(PumpUntil([&] { return receiver.Matching("Key").size() >= 4; }));
    EXPECT_EQ(receiver.Matching("Key"),
              (std::vector<std::string>{"KeyDown 0 0", "KeyDown 0 65", "KeyUp 0 0", "KeyUp 0 97"}));
}

// Sends Escape through xdotool unless cancelled in time: a blocking menu loop in the code under test
// then ends and the test fails instead of hanging.
class CEscapeWatchdog {
public:
    explicit CEscapeWatchdog(std::chrono::seconds after)
        : thread([this, after] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!changed.wait_for(lock, after, [this] { return cancelled; }))
                  RunXdotoolAndWait("key Escape");
          })
    {}
    ~CEscapeWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    std::thread thread;
};

TEST_F(FltkWindowTest, PollEventsKeepsReturningWhileAComboListIsOpen)
{
    const char* items[] = {"first", "second", "third"};
    Widget* combo = window->CreateComboBox(20, 20, 160, 28, 3, items, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    const std::vector<unsigned long> before = x.ViewableTopLevelWindows();
    auto openList = [&] {
        const std::set<unsigned long> known(before.begin(), before.end());
        unsigned long list = 0;
        PumpUntil([&] {
            for (unsigned long shown : x.ViewableTopLevelWindows())
                if (known.count(shown) == 0)
                    list = shown;
            return list != 0;
        });
        return list;
    };
    {
        CEscapeWatchdog watchdog(10s);
        ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + At(100, 34) + " click 1"));
        const unsigned long list = openList();
        ASSERT_NE(list, 0u) << "no list opened";
        // Many polls return while the list stays open, each after one look at the queue.
        int returned = 0;
        while (returned < 50 && x.IsMapped(list)) {
            handler->PollEvents();
            ++returned;
        }
        EXPECT_EQ(returned, 50) << "the list closed after " << returned << " polls";
        // The user picks with the keys: one item down, then Return.
        ASSERT_TRUE(RunXdotoolAndWait("key Down key Return"));
        ASSERT_TRUE(WaitForEvent("ValueChanged 0 1"));
        EXPECT_TRUE(PumpUntil([&] { return !x.IsMapped(list); }));
    }
    int32_t value = -5;
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 1);

    // Opened again and dismissed with a press beside it: nothing is picked.
    receiver.events.clear();
    CEscapeWatchdog watchdog(10s);
    ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + At(100, 34) + " click 1"));
    const unsigned long list = openList();
    ASSERT_NE(list, 0u);
    ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + At(400, 280) + " click 1"));
    EXPECT_TRUE(PumpUntil([&] { return !x.IsMapped(list); }));
    Pump(50ms);
    EXPECT_TRUE(receiver.Matching("ValueChanged").empty());
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 1);
}

// The most recently created OpenGL view is current from its creation on, also while the window is
// hidden, and keeps its context when the window is shown, hidden and shown again.
TEST_F(FltkWindowTest, GlContextIsCurrentFromCreationOnAHiddenWindow)
{
    Widget* first = window->CreateGLWidget(10, 10, 32, 32, nullptr);
    ASSERT_NE(first, nullptr);
    const GLXContext firstContext = glXGetCurrentContext();
    ASSERT_NE(firstContext, nullptr);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);  // the context answers calls before any window exists
    Widget* second = window->CreateGLWidget(60, 10, 32, 32, nullptr);
    ASSERT_NE(second, nullptr);
    const GLXContext secondContext = glXGetCurrentContext();
    EXPECT_NE(secondContext, firstContext);
    EXPECT_TRUE(window->MakeGLCurrent(first));
    EXPECT_EQ(glXGetCurrentContext(), firstContext);

    auto viewWindowAt = [&](int clientX) {
        for (const CXSession::Child& child : x.Children(xWindow))
            if (child.x == clientX && child.y == 10)
                return child.window;
        return 0ul;
    };
    auto clearsBlue = [] {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        uint8_t pixel[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return pixel[0] == 0 && pixel[2] == 255;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first shown" : "shown again");
        ASSERT_NO_FATAL_FAILURE(ShowWindow());
        EXPECT_EQ(glXGetCurrentContext(), firstContext);
        EXPECT_EQ(glXGetCurrentDrawable(), viewWindowAt(10));
        EXPECT_TRUE(clearsBlue());
        EXPECT_TRUE(window->MakeGLCurrent(second));
        EXPECT_EQ(glXGetCurrentContext(), secondContext);
        EXPECT_EQ(glXGetCurrentDrawable(), viewWindowAt(60));
        EXPECT_TRUE(window->MakeGLCurrent(first));
        window->Hide(nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !x.IsMapped(xWindow); }));
        // Hidden, the context stays current, off the view's window.
        EXPECT_EQ(glXGetCurrentContext(), firstContext);
        EXPECT_NE(glXGetCurrentDrawable(), 0ul);
    }
    window.reset();
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

// The operations given a widget of another main window touch nothing of either window and return
// false.
TEST_F(FltkWindowTest, AnotherWindowsWidgetTouchesNothing)
{
    const std::string otherTitle = title + " other";
    std::unique_ptr<CMainWindowInterface> other(MakeMainWindow(500, 0, 300, 200, otherTitle.c_str()));
    ASSERT_NE(other, nullptr);
    Widget* own = window->CreateLabel(10, 10, 100, 20, "own", nullptr);
    Widget* label = other->CreateLabel(10, 10, 100, 20, "theirs", nullptr);
    Widget* check = other->CreateCheckBox(10, 40, 100, 20, "c", true, nullptr);
    Widget* gl = other->CreateGLWidget(10, 70, 30, 30, nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(gl, nullptr);
    const GLXContext current = glXGetCurrentContext();
    for (Widget* widget : {label, check, gl}) {
        SCOPED_TRACE(static_cast<int>(widget->kind));
        char buffer[8] = "keep";
        int32_t value = 77;
        EXPECT_FALSE(window->GetWidgetText(widget, buffer, sizeof buffer));
        EXPECT_FALSE(window->SetWidgetText(widget, "changed"));
        EXPECT_FALSE(window->GetWidgetValue(widget, &value));
        EXPECT_FALSE(window->SetWidgetValue(widget, 0));
        EXPECT_FALSE(window->MakeGLCurrent(widget));
        EXPECT_FALSE(window->SwapGLBuffers(widget));
        EXPECT_STREQ(buffer, "keep");
        EXPECT_EQ(value, 77);
    }
    EXPECT_EQ(glXGetCurrentContext(), current);
    char text[16] = {};
    EXPECT_TRUE(other->GetWidgetText(label, text, sizeof text));
    EXPECT_STREQ(text, "theirs");
    int32_t value = 0;
    EXPECT_TRUE(other->GetWidgetValue(check, &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(window->GetWidgetText(own, text, sizeof text));
    EXPECT_STREQ(text, "own");
}

// Geometry beyond what X takes is clamped: an image view partly above and left of the window beside a
// widget as large as an int goes, and a picture wider than X's coordinates, all show and poll on.
TEST_F(FltkWindowTest, ExtremeGeometryIsClampedAndThePictureStillShows)
{
    ASSERT_NE(window->CreateLabel(0, 0, INT_MAX, INT_MAX, "everywhere", nullptr), nullptr);
    ASSERT_NE(window->CreateButton(INT_MIN, INT_MIN, INT_MAX, INT_MAX, "nowhere", nullptr), nullptr);
    Widget* image = window->CreateImageWidget(-20, -30, 40, 40, nullptr);
    Widget* wide = window->CreateImageWidget(100, 100, INT_MAX, 50, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(wide, nullptr);
    CPixelImage picture(40, 40, Rgb, false);
    for (size_t i = 0; i < picture.PixelByteCount(); ++i)
        picture.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE(window->SetWidgetImage(image, &picture));
    CPixelImage widePicture(40000, 2, Gray, false);
    std::memset(widePicture.pixels, 200, widePicture.PixelByteCount());
    ASSERT_TRUE(window->SetWidgetImage(wide, &widePicture));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    // The view's pixel (20, 30) is the client area's top-left pixel.
    std::vector<uint8_t> expected;
    for (int y = 30; y < 40; ++y)
        for (int column = 20; column < 40; ++column)
            for (int channel = 0; channel < 3; ++channel)
                expected.push_back(picture.pixels[(y * 40 + column) * 3 + channel]);
    EXPECT_TRUE(PumpUntil([&] { return x.Capture(originX, originY, 20, 10) == expected; }, 3000ms));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return x.Capture(originX + 300, originY + 101, 1, 1) == std::vector<uint8_t>{200, 200, 200};
        },
        3000ms));
    // A drag across the wide picture's far corner repaints only what X can take.
    RunXdotool("mousemove --sync " + At(110, 100) + " mousedown 1 sleep 0.05 mousemove --sync " + At(470, 101) +
               " sleep 0.05 mouseup 1");
    EXPECT_TRUE(WaitForEvent("RegionSelected 3 10 0 370 1"));
}

// An X request that fails is reported on standard error, and the program goes on.
TEST_F(FltkWindowTest, FailedXRequestIsReportedAndTheProgramGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    ASSERT_NE(fl_display, nullptr);
    testing::internal::CaptureStderr();
    XMapWindow(fl_display, 0);  // no such window
    XSync(fl_display, False);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("X error: BadWindow"), std::string::npos) << errors;
    Widget* label = window->CreateLabel(10, 10, 100, 20, "still here", nullptr);
    EXPECT_NE(label, nullptr);
    EXPECT_FALSE(handler->PollEvents());
}

// Without a connection the test's X helper finds nothing and does nothing, instead of crashing.
TEST(XSessionWithoutConnection, RefusesEveryRequest)
{
    const char* display = std::getenv("DISPLAY");
    const std::string previous = display != nullptr ? display : "";
    setenv("DISPLAY", ":65000", 1);  // no server there
    CXSession x;
    if (display != nullptr)
        setenv("DISPLAY", previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
    ASSERT_FALSE(x.IsOpen());
    int a = -1, b = -1;
    EXPECT_EQ(x.FindWindow("anything"), 0u);
    EXPECT_FALSE(x.IsMapped(1));
    EXPECT_FALSE(x.ScreenPosition(1, a, b));
    EXPECT_FALSE(x.Size(1, a, b));
    EXPECT_EQ(a, -1);
    EXPECT_TRUE(x.Children(1).empty());
    EXPECT_TRUE(x.ViewableTopLevelWindows().empty());
    EXPECT_TRUE(x.Capture(0, 0, 2, 2).empty());
    x.RequestClose(1);
    x.Focus(1);
}

}  // namespace
