// The behaviours every native layer shows, on the real layer: real input through the layer's driver,
// results read back through the toolkit's interfaces and from the screen. Each layer's window test
// program builds this file with its own driver; what only one layer has stays in that layer's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "window_test_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(WindowTest, HiddenUntilShownWithTheAskedClientArea)
{
    EXPECT_EQ(driver->FindShownWindow(title), 0u) << "shown before Show";
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    int x = -1, y = -1, width = 0, height = 0;
    ASSERT_TRUE(driver->ClientArea(native, x, y, width, height));
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 320);
}

TEST_F(WindowTest, ButtonAndCheckBoxClicks)
{
    Widget* button = window->CreateButton(20, 20, 100, 30, "Press", nullptr);
    Widget* check = window->CreateCheckBox(20, 70, 120, 30, "Tick", false, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(check, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    ASSERT_NO_FATAL_FAILURE(ClickAt(60, 35));
    ASSERT_TRUE(WaitForEvent("ButtonClicked 0"));
    ASSERT_NO_FATAL_FAILURE(ClickAt(30, 85));
    ASSERT_TRUE(WaitForEvent("ValueChanged 1 1"));
    int32_t value = -5;
    EXPECT_TRUE(window->GetWidgetValue(check, &value));
    EXPECT_EQ(value, 1);
    ASSERT_NO_FATAL_FAILURE(ClickAt(30, 85));
    ASSERT_TRUE(WaitForEvent("ValueChanged 1 0"));
    ASSERT_NO_FATAL_FAILURE(Settle());
    const std::vector<std::string> clicks{"ButtonClicked 0", "ValueChanged 1 1", "ValueChanged 1 0"};
    EXPECT_EQ(WithoutMoves(receiver.events), clicks);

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
    EXPECT_TRUE(window->GetWidgetText(button, text, 4));  // cut to the buffer, terminated
    EXPECT_STREQ(text, "Aga");
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(WithoutMoves(receiver.events), clicks);
}

TEST_F(WindowTest, TypingIntoATextEditReportsEveryChange)
{
    Widget* edit = window->CreateTextEdit(20, 20, 200, 30, "", nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    ASSERT_NO_FATAL_FAILURE(ClickAt(100, 35));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::A));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::B));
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

TEST_F(WindowTest, SliderDragAndRedrawsReportThePosition)
{
    Widget* slider = window->CreateSlider(20, 20, 220, 34, 0, 100, 10, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    // Every redraw reports the position, the first one included.
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 0"));
    // The thumb dragged from its place at the left end to beyond the right end.
    ASSERT_NO_FATAL_FAILURE(Drag({{28, 33}, {140, 33}, {260, 33}}));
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
    char text[8] = "keep";
    EXPECT_FALSE(window->GetWidgetText(slider, text, sizeof text));
    EXPECT_STREQ(text, "keep");
    EXPECT_FALSE(window->SetWidgetText(slider, "x"));
}

// A slider takes any range, step and position a caller may pass: it is made, shows and reports a
// position inside its range, and follows the program's settings to either end.
TEST_F(WindowTest, SlidersOfExtremeRangesAndStepsShowAndReport)
{
    struct Row {
        const char* name;
        int32_t minimum, maximum, step, position;
    };
    const Row rows[] = {
        {"the whole int range, step INT_MAX", INT_MIN, INT_MAX, INT_MAX, INT_MIN},
        {"the whole int range, step 1", INT_MIN, INT_MAX, 1, 0},
        {"beyond 16 bits, step 0", -100000, 100000, 0, 99999},
        {"reversed, negative step", 50, -50, -7, 0},
        {"a single value, position outside", 5, 5, 3, 900},
    };
    std::vector<Widget*> sliders;
    for (const Row& row : rows)
        sliders.push_back(window->CreateSlider(20, 10 + 40 * static_cast<int32_t>(sliders.size()), 220, 34, row.minimum,
                                               row.maximum, row.step, row.position, nullptr));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    for (size_t i = 0; i < sliders.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        ASSERT_NE(sliders[i], nullptr);
        const int32_t low = std::min(row.minimum, row.maximum);
        const int32_t high = std::max(row.minimum, row.maximum);
        const std::string index = std::to_string(sliders[i]->index);
        ASSERT_TRUE(WaitForEvent("ValueChanged " + index + " " + std::to_string(std::clamp(row.position, low, high))));
        for (const int32_t asked : {INT_MAX, INT_MIN, high, low}) {
            EXPECT_TRUE(window->SetWidgetValue(sliders[i], asked));
            int32_t value = 0;
            EXPECT_TRUE(window->GetWidgetValue(sliders[i], &value));
            EXPECT_EQ(value, std::clamp(asked, low, high)) << "set to " << asked;
            ASSERT_TRUE(WaitForEvent("ValueChanged " + index + " " + std::to_string(value)));
        }
    }
    ASSERT_NO_FATAL_FAILURE(Settle());
}

TEST_F(WindowTest, ComboBoxReportsOnlyTheUsersPick)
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
    // The list opens on the press; the arrow key moves to the next item and Return picks it.
    const std::vector<CWindowDriver::NativeWindow> before = driver->ShownTopLevelWindows();
    ASSERT_NO_FATAL_FAILURE(ClickAt(100, 34));
    ASSERT_TRUE(PumpUntil([&] { return driver->ShownTopLevelWindows().size() > before.size(); })) << "no list opened";
    ASSERT_NO_FATAL_FAILURE(Tap(Key::Down));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::Return));
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 2"));
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 2);
    receiver.events.clear();
    EXPECT_TRUE(window->SetWidgetValue(combo, 0));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_TRUE(receiver.Matching("ValueChanged 0").empty());
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(window->SetWidgetValue(combo, 7));  // no such item: nothing selected
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, -1);
}

// Presses Escape through the driver unless cancelled in time: a blocking list loop in the code under
// test then ends and the test fails instead of hanging.
class CEscapeWatchdog {
public:
    CEscapeWatchdog(CWindowDriver& driver, std::chrono::seconds after)
        : thread([this, &driver, after] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!changed.wait_for(lock, after, [this] { return cancelled; }))
                  driver.Tap(Key::Escape);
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

TEST_F(WindowTest, PollEventsKeepsReturningWhileAComboListIsOpen)
{
    const char* items[] = {"first", "second", "third"};
    Widget* combo = window->CreateComboBox(20, 20, 160, 28, 3, items, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    const std::vector<CWindowDriver::NativeWindow> before = driver->ShownTopLevelWindows();
    auto openList = [&] {
        const std::set<CWindowDriver::NativeWindow> known(before.begin(), before.end());
        CWindowDriver::NativeWindow list = 0;
        PumpUntil([&] {
            for (CWindowDriver::NativeWindow shown : driver->ShownTopLevelWindows())
                if (known.count(shown) == 0)
                    list = shown;
            return list != 0;
        });
        return list;
    };
    {
        CEscapeWatchdog watchdog(*driver, 10s);
        ASSERT_NO_FATAL_FAILURE(ClickAt(100, 34));
        const CWindowDriver::NativeWindow list = openList();
        ASSERT_NE(list, 0u) << "no list opened";
        // Many polls return while the list stays open, each after one look at the queue.
        int returned = 0;
        while (returned < 50 && driver->IsShown(list)) {
            handler->PollEvents();
            ++returned;
        }
        EXPECT_EQ(returned, 50) << "the list closed after " << returned << " polls";
        // The user picks with the keys: one item down, then Return.
        ASSERT_NO_FATAL_FAILURE(Tap(Key::Down));
        ASSERT_NO_FATAL_FAILURE(Tap(Key::Return));
        ASSERT_TRUE(WaitForEvent("ValueChanged 0 1"));
        EXPECT_TRUE(PumpUntil([&] { return !driver->IsShown(list); }));
    }
    int32_t value = -5;
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 1);

    // Opened again and dismissed with a press beside it: nothing is picked. (Elsewhere on the box, so
    // that the system does not take the press for the second of a double click.)
    receiver.events.clear();
    CEscapeWatchdog watchdog(*driver, 10s);
    ASSERT_NO_FATAL_FAILURE(ClickAt(60, 34));
    const CWindowDriver::NativeWindow list = openList();
    ASSERT_NE(list, 0u);
    ASSERT_NO_FATAL_FAILURE(ClickAt(400, 280));
    EXPECT_TRUE(PumpUntil([&] { return !driver->IsShown(list); }));
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_TRUE(receiver.Matching("ValueChanged").empty());
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 1);
}

// An image widget at (20, 20) of 200 x 150 showing a grey 100 x 80 picture, beside a button.
class ImageWidgetTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        button = window->CreateButton(300, 20, 80, 30, "Other", nullptr);
        image = window->CreateImageWidget(20, 20, 200, 150, nullptr);
        ASSERT_NE(image, nullptr);
        CPixelImage picture(100, 80, Gray, false);
        std::memset(picture.pixels, 90, picture.PixelByteCount());
        ASSERT_TRUE(window->SetWidgetImage(image, &picture));
        ASSERT_NO_FATAL_FAILURE(ShowWindow());
    }
    std::vector<uint8_t> PictureAt(int pictureX, int pictureY) { return Capture(20 + pictureX, 20 + pictureY, 1, 1); }

    Widget* button = nullptr;
    Widget* image = nullptr;
};

TEST_F(ImageWidgetTest, DragFramesTheRegionOnScreenAndAClickGivesAPoint)
{
    const std::vector<uint8_t> blue{0, 0, 255};
    const std::vector<uint8_t> grey{90, 90, 90};
    ASSERT_NO_FATAL_FAILURE(MoveTo(30, 40));
    ASSERT_NO_FATAL_FAILURE(Press());
    ASSERT_TRUE(WaitForEvent("MouseDown 1 0 10 20"));
    ASSERT_NO_FATAL_FAILURE(MoveTo(50, 25));
    ASSERT_TRUE(WaitForEvent("MouseMove 1 30 5"));
    // Box (10,5)-(30,20) on screen while dragging: its top-left corner is framed, its right column not.
    EXPECT_TRUE(PumpUntil([&] { return PictureAt(10, 5) == blue; }, 5000ms));
    EXPECT_EQ(PictureAt(29, 19), blue);
    EXPECT_EQ(PictureAt(30, 19), grey);
    EXPECT_EQ(PictureAt(15, 10), grey);
    // Beyond the picture, still inside the widget, the corner stays where it was.
    ASSERT_NO_FATAL_FAILURE(MoveTo(150, 25));
    ASSERT_NO_FATAL_FAILURE(Release());
    ASSERT_TRUE(WaitForEvent("RegionSelected 1 10 5 30 20"));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 130 5"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 1 0 10 20");
    EXPECT_TRUE(PumpUntil([&] { return PictureAt(10, 5) == grey && PictureAt(29, 19) == grey; }, 5000ms))
        << "frame left behind";

    receiver.events.clear();
    ASSERT_NO_FATAL_FAILURE(ClickAt(27, 29));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 7 9"));
    EXPECT_EQ(WithoutMoves(receiver.events),
              (std::vector<std::string>{"MouseDown 1 0 7 9", "PointSelected 1 7 9", "MouseUp 1 0 7 9"}));
    receiver.events.clear();
    ASSERT_NO_FATAL_FAILURE(ClickAt(27, 29, kRightButton));
    ASSERT_NO_FATAL_FAILURE(ClickAt(27, 29, kMiddleButton));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 2 7 9"));
    EXPECT_EQ(receiver.Matching("MouseDown"), (std::vector<std::string>{"MouseDown 1 1 7 9", "MouseDown 1 2 7 9"}));
    EXPECT_TRUE(receiver.Matching("PointSelected").empty());
    // A press on the main window's own client area, outside every widget, sends nothing: the next
    // event is the press in the image that follows it.
    receiver.events.clear();
    ASSERT_NO_FATAL_FAILURE(ClickAt(400, 250));
    ASSERT_NO_FATAL_FAILURE(ClickAt(27, 29));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 7 9"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 1 0 7 9");
}

TEST_F(ImageWidgetTest, KeysReachTheImageOnlyAfterAPressInIt)
{
    ASSERT_NO_FATAL_FAILURE(MoveTo(150, 120));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::B));  // the pointer over the image is not enough
    ASSERT_NO_FATAL_FAILURE(ClickAt(150, 120));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::A));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::Left));
    ASSERT_TRUE(WaitForEvent("KeyUp 1 0"));
    EXPECT_EQ(receiver.Matching("Key"),
              (std::vector<std::string>{"KeyDown 1 97", "KeyUp 1 97", "KeyDown 1 0", "KeyUp 1 0"}));
    // Escape goes to the focused image like any key and closes nothing.
    ASSERT_NO_FATAL_FAILURE(Tap(Key::Escape));
    ASSERT_TRUE(WaitForEvent("KeyUp 1 27"));
    ASSERT_NO_FATAL_FAILURE(ClickAt(340, 35));  // the button: its event comes after anything Escape did
    ASSERT_TRUE(WaitForEvent("ButtonClicked 0"));
    EXPECT_FALSE(quitSeen);
    EXPECT_TRUE(driver->IsShown(native));
}

// Shift down, a down, Shift up, a up: the release of a is an a, as the keyboard stands at the release.
TEST_F(ImageWidgetTest, KeyReleaseIsTranslatedWithTheStateAtTheRelease)
{
    ASSERT_NO_FATAL_FAILURE(ClickAt(50, 50));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 30 30"));
    ASSERT_NO_FATAL_FAILURE(KeyDown(Key::LeftShift));
    ASSERT_NO_FATAL_FAILURE(KeyDown(Key::A));
    ASSERT_NO_FATAL_FAILURE(KeyUp(Key::LeftShift));
    ASSERT_NO_FATAL_FAILURE(KeyUp(Key::A));
    ASSERT_TRUE(PumpUntil([&] { return receiver.Matching("Key").size() >= 4; }));
    EXPECT_EQ(receiver.Matching("Key"),
              (std::vector<std::string>{"KeyDown 1 0", "KeyDown 1 65", "KeyUp 1 0", "KeyUp 1 97"}));
}

// The screen shows the picture at the widget's top-left corner, byte for byte, and nothing beyond the
// widget's own width.
TEST_F(ImageWidgetTest, PicturesArePixelExactOnScreen)
{
    struct Row {
        const char* name;
        int32_t width;
        int32_t height;
        ImageType type;
    };
    for (const Row& row : {Row{"colour, 5 wide (rows padded)", 5, 3, Rgb}, Row{"colour, 4 wide", 4, 4, Rgb},
                           Row{"grey, 7 wide", 7, 5, Gray}, Row{"larger than the widget", 260, 20, Rgb}}) {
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
                shown = Capture(20, 20, shownWidth, row.height);
                return shown == expected;
            },
            5000ms));
        EXPECT_EQ(shown, expected);
        // Beyond the widget the window's background shows.
        if (row.width > 200) {
            EXPECT_EQ(Capture(221, 20, 1, 1), Capture(250, 250, 1, 1));
        }
    }
    EXPECT_FALSE(window->SetWidgetImage(button, nullptr));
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
    EXPECT_TRUE(PumpUntil([&] { return Capture(20, 20, 32, 32) == expected; }, 5000ms));
}

// A widget created later stands in front: a label under an image widget redraws without covering it.
TEST_F(WindowTest, LabelRedrawsBehindAnImageCreatedAfterIt)
{
    Widget* label = window->CreateLabel(10, 10, 400, 250, "", nullptr);
    Widget* image = window->CreateImageWidget(60, 40, 64, 48, nullptr);
    CPixelImage picture(64, 48, Rgb, false);
    for (size_t i = 0; i < picture.PixelByteCount(); ++i)
        picture.pixels[i] = static_cast<uint8_t>(i * 13);
    ASSERT_TRUE(window->SetWidgetImage(image, &picture));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    const std::vector<uint8_t> expected(picture.pixels, picture.pixels + picture.PixelByteCount());
    ASSERT_TRUE(PumpUntil([&] { return Capture(60, 40, 64, 48) == expected; }, 5000ms));
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "status line with enough words to run under the picture\n";
    // Each round's first letter differs; once it shows, the label has been redrawn.
    std::vector<uint8_t> textStart = Capture(10, 10, 12, 20);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        text[0] = static_cast<char>('M' + round);
        ASSERT_TRUE(window->SetWidgetText(label, text.c_str()));
        const std::vector<uint8_t> previous = textStart;
        ASSERT_TRUE(PumpUntil([&] { return (textStart = Capture(10, 10, 12, 20)) != previous; }, 5000ms))
            << "the label was not redrawn";
        EXPECT_EQ(Capture(60, 40, 64, 48), expected);
    }
    // The label's text does show beside the picture.
    const std::vector<uint8_t> background = Capture(450, 300, 1, 1);
    const std::vector<uint8_t> textArea = Capture(10, 10, 50, 30);
    bool drawn = false;
    for (size_t i = 0; i + 3 <= textArea.size(); i += 3)
        drawn = drawn || !std::equal(background.begin(), background.end(), textArea.begin() + static_cast<long>(i));
    EXPECT_TRUE(drawn);
}

TEST_F(WindowTest, ModifierKeysAreReadFromTheKeyboardAtTheCall)
{
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    EXPECT_EQ(window->GetModifierKeys(), 0);
    ASSERT_NO_FATAL_FAILURE(KeyDown(Key::Control));
    ASSERT_NO_FATAL_FAILURE(KeyDown(Key::Alt));
    const bool held = PumpUntil([&] { return window->GetModifierKeys() == 6; }, 5000ms);
    ASSERT_NO_FATAL_FAILURE(KeyUp(Key::Alt));
    ASSERT_NO_FATAL_FAILURE(KeyUp(Key::Control));
    ASSERT_NO_FATAL_FAILURE(KeyDown(Key::RightShift));
    EXPECT_TRUE(held);
    EXPECT_TRUE(PumpUntil([&] { return window->GetModifierKeys() == 1; }, 5000ms));
    ASSERT_NO_FATAL_FAILURE(KeyUp(Key::RightShift));
    EXPECT_TRUE(PumpUntil([&] { return window->GetModifierKeys() == 0; }, 5000ms));
}

TEST_F(WindowTest, CloseRequestEndsTheLoopAndEscapeDoesNot)
{
    Widget* label = window->CreateLabel(10, 10, 300, 40, "Status", nullptr);
    ASSERT_NE(window->CreateButton(20, 260, 80, 30, "Mark", nullptr), nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    ASSERT_NO_FATAL_FAILURE(MoveTo(200, 200));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::Escape));
    ASSERT_NO_FATAL_FAILURE(Tap(Key::Escape));
    ASSERT_NO_FATAL_FAILURE(ClickAt(60, 275));  // its event comes after anything Escape did
    ASSERT_TRUE(WaitForEvent("ButtonClicked 1"));
    EXPECT_FALSE(quitSeen);
    EXPECT_TRUE(driver->IsShown(native));

    driver->Activate(native);
    ASSERT_TRUE(PumpUntil([&] { return driver->IsActive(native); }));
    ASSERT_TRUE(driver->RequestClose(native));
    ASSERT_TRUE(PumpUntil([&] { return quitSeen; }));
    // One window: it stays on screen after the close request.
    EXPECT_TRUE(driver->IsShown(native));
    char text[16];
    EXPECT_TRUE(window->GetWidgetText(label, text, sizeof text));
    EXPECT_STREQ(text, "Status");
}

TEST_F(WindowTest, SecondWindowHidesOnCloseAndTheLastEndsTheLoop)
{
    const std::string otherTitle = title + " second";
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    std::unique_ptr<CMainWindowInterface> other(MakeMainWindow(500, 0, 200, 100, otherTitle.c_str()));
    ASSERT_NE(other, nullptr);
    const CWindowDriver::NativeWindow otherNative = ShowMainWindow(*other, otherTitle);
    ASSERT_NE(otherNative, 0u);
    ASSERT_TRUE(driver->RequestClose(otherNative));
    ASSERT_TRUE(PumpUntil([&] { return !driver->IsShown(otherNative); }));
    EXPECT_FALSE(quitSeen);
    driver->Activate(native);
    ASSERT_TRUE(PumpUntil([&] { return driver->IsActive(native); }));
    ASSERT_TRUE(driver->RequestClose(native));
    ASSERT_TRUE(PumpUntil([&] { return quitSeen; }));
    EXPECT_TRUE(driver->IsShown(native));
}

TEST_F(WindowTest, OpenGlWidgetsSwitchContextsAndKeepTheirBackBuffers)
{
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    Widget* first = window->CreateGLWidget(20, 20, 64, 48, nullptr);
    Widget* second = window->CreateGLWidget(120, 20, 64, 48, nullptr);
    Widget* button = window->CreateButton(220, 20, 80, 30, "b", nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The OpenGL widgets took places 0 and 1.
    EXPECT_EQ(button->index, 2);
    uintptr_t firstDrawable = 0, secondDrawable = 0;
    ASSERT_TRUE(PumpUntil([&] {
        firstDrawable = driver->GlDrawableAt(native, 20, 20);
        secondDrawable = driver->GlDrawableAt(native, 120, 20);
        return firstDrawable != 0 && secondDrawable != 0;
    }));

    // The most recently created widget is current.
    EXPECT_EQ(driver->CurrentGlDrawable(), secondDrawable);
    EXPECT_EQ(ClearAndReadBack(1, 0, 0), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_TRUE(window->MakeGLCurrent(first));
    EXPECT_EQ(driver->CurrentGlDrawable(), firstDrawable);
    EXPECT_EQ(ClearAndReadBack(0, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_TRUE(window->MakeGLCurrent(second));
    EXPECT_EQ(ReadBackPixel(), (std::vector<uint8_t>{255, 0, 0}));
    GLint depthBits = 0;
    GLboolean doubleBuffered = GL_FALSE;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    EXPECT_GE(depthBits, 24);
    EXPECT_TRUE(doubleBuffered);

    // Swapping presents the red frame, on screen where the system shows OpenGL windows there.
    EXPECT_TRUE(window->SwapGLBuffers(second));
    if (driver->GlFramesReachTheScreen()) {
        EXPECT_TRUE(PumpUntil([&] { return Capture(150, 40, 1, 1) == std::vector<uint8_t>{255, 0, 0}; }, 5000ms));
    }
    EXPECT_FALSE(window->SwapGLBuffers(button));
    EXPECT_FALSE(window->MakeGLCurrent(button));
    EXPECT_EQ(driver->CurrentGlDrawable(), secondDrawable);

    // A press in a GL widget reports the button and position but selects nothing.
    ASSERT_NO_FATAL_FAILURE(ClickAt(30, 25));
    ASSERT_TRUE(WaitForEvent("MouseUp 0 0 10 5"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 0 0 10 5");
    EXPECT_TRUE(receiver.Matching("PointSelected").empty());
}

TEST_F(WindowTest, GlWidgetCreatedBeforeShowIsCurrentWhenShown)
{
    Widget* gl = window->CreateGLWidget(10, 10, 32, 32, nullptr);
    ASSERT_NE(gl, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    EXPECT_NE(driver->CurrentGlContext(), 0u);
    EXPECT_EQ(ClearAndReadBack(0, 0, 1), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_TRUE(window->SwapGLBuffers(gl));
}

// The pointer comes from outside the window straight into a view: its first position is a move.
TEST_F(WindowTest, EnteringAViewSendsAMoveForTheFirstPosition)
{
    Widget* image = window->CreateImageWidget(100, 100, 80, 60, nullptr);
    Widget* gl = window->CreateGLWidget(250, 100, 80, 60, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(gl, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    struct Row {
        const char* name;
        Widget* view;
        int left;
        int clientX, clientY;  // where the pointer enters
    };
    for (const Row& row : {Row{"image", image, 100, 110, 112}, Row{"OpenGL", gl, 250, 262, 130}}) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(MoveTo(700, 600));
        const size_t before = receiver.events.size();
        ASSERT_NO_FATAL_FAILURE(MoveTo(row.clientX, row.clientY));
        const std::string expected = "MouseMove " + std::to_string(row.view->index) + " " +
                                     std::to_string(row.clientX - row.left) + " " + std::to_string(row.clientY - 100);
        ASSERT_TRUE(WaitForEvent(expected));
        // The view's first event since the pointer left the window is that move.
        const std::string prefix = " " + std::to_string(row.view->index) + " ";
        for (size_t i = before; i < receiver.events.size(); ++i)
            if (receiver.events[i].find(prefix) != std::string::npos) {
                EXPECT_EQ(receiver.events[i], expected);
                break;
            }
    }
}

// The operations given a widget of another main window touch nothing of either window and return
// false.
TEST_F(WindowTest, AnotherWindowsWidgetTouchesNothing)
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
    const uintptr_t current = driver->CurrentGlContext();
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
        EXPECT_FALSE(window->SetWidgetImage(widget, nullptr));
        EXPECT_STREQ(buffer, "keep");
        EXPECT_EQ(value, 77);
    }
    EXPECT_EQ(driver->CurrentGlContext(), current);
    char text[16] = {};
    EXPECT_TRUE(other->GetWidgetText(label, text, sizeof text));
    EXPECT_STREQ(text, "theirs");
    int32_t value = 0;
    EXPECT_TRUE(other->GetWidgetValue(check, &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(window->GetWidgetText(own, text, sizeof text));
    EXPECT_STREQ(text, "own");
}

// Geometry beyond what the window system takes is clamped: an image view partly above and left of the
// window beside widgets as large as an int goes, an OpenGL view of 100000 x 100000, and a picture wider
// than X's coordinates, all show and poll on.
TEST_F(WindowTest, ExtremeGeometryIsClampedAndThePictureStillShows)
{
    ASSERT_NE(window->CreateLabel(0, 0, INT_MAX, INT_MAX, "everywhere", nullptr), nullptr);
    ASSERT_NE(window->CreateButton(INT_MIN, INT_MIN, INT_MAX, INT_MAX, "nowhere", nullptr), nullptr);
    Widget* image = window->CreateImageWidget(-20, -30, 40, 40, nullptr);
    Widget* wide = window->CreateImageWidget(100, 100, INT_MAX, 50, nullptr);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(wide, nullptr);
    Widget* gl = window->CreateGLWidget(400, 250, 100000, 100000, nullptr);
    ASSERT_NE(gl, nullptr);
    ASSERT_NE(window->CreateGLWidget(INT_MAX, INT_MIN, INT_MAX, INT_MAX, nullptr), nullptr);
    ASSERT_NE(window->CreateTextEdit(INT_MIN, 0, INT_MAX, 20, "far", nullptr), nullptr);
    ASSERT_NE(window->CreateSlider(300, INT_MAX, INT_MAX, INT_MAX, 0, 10, 1, 5, nullptr), nullptr);
    const char* items[] = {"one"};
    ASSERT_NE(window->CreateComboBox(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 1, items, 0, nullptr), nullptr);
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
    EXPECT_TRUE(PumpUntil([&] { return Capture(0, 0, 20, 10) == expected; }, 5000ms));
    EXPECT_TRUE(PumpUntil([&] { return Capture(300, 101, 1, 1) == std::vector<uint8_t>{200, 200, 200}; }, 5000ms));
    // The large OpenGL view draws and swaps.
    EXPECT_TRUE(window->MakeGLCurrent(gl));
    EXPECT_EQ(ClearAndReadBack(0, 1, 0), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_TRUE(window->SwapGLBuffers(gl));
    // A drag across the wide picture's far corner repaints only what the system can take.
    ASSERT_NO_FATAL_FAILURE(Drag({{110, 100}, {470, 101}}));
    EXPECT_TRUE(WaitForEvent("RegionSelected 3 10 0 370 1"));
    ASSERT_NO_FATAL_FAILURE(Settle());
}

}  // namespace
