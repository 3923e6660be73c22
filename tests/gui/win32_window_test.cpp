// The Win32 window layer under Wine on an X display, driven by real input (SendInput) and read back
// through the toolkit's interfaces and the screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "gui/message_report.h"
#include "image/pixel_image.h"
#include "win32_input.h"
#include "window_test_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace input = win32_input;

HWND WindowOf(const Widget* widget)
{
    return static_cast<HWND>(widget->handle);
}

class Win32WindowTest : public CWindowTestFixture {
protected:
    void SetUp() override
    {
        OpenWindow(std::to_string(GetCurrentProcessId()));
        if (HasFatalFailure())
            return;
        native = FindWindowA("MainWindow", title.c_str());
        ASSERT_NE(native, nullptr) << "no main window";
    }

    // Shows the main window, brings it to the front and waits until it is painted.
    void ShowWindow()
    {
        window->Show(nullptr);
        SetForegroundWindow(native);
        ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(native) && GetForegroundWindow() == native; }));
        input::ClientOrigin(native, originX, originY);
        Pump(100ms);
    }

    // Real input at a position of the client area; the events of each step are dispatched before the next.
    void MoveTo(int clientX, int clientY)
    {
        ASSERT_TRUE(input::MoveTo(originX + clientX, originY + clientY)) << "the pointer did not arrive";
        Pump(30ms);
    }
    void ClickAt(int clientX, int clientY, int button = 0)
    {
        MoveTo(clientX, clientY);
        input::Press(button);
        Pump(30ms);
        input::Release(button);
        Pump(30ms);
    }
    void Tap(uint16_t key)
    {
        input::Tap(key);
        Pump(30ms);
    }

    std::vector<uint8_t> Capture(int clientX, int clientY, int width, int height) const
    {
        return input::Capture(originX + clientX, originY + clientY, width, height);
    }

    HWND native = nullptr;
};

TEST_F(Win32WindowTest, ClientAreaHasTheAskedSizeWithTheFrameAtTheScreensCorner)
{
    RECT client{};
    GetClientRect(native, &client);
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 320);
    RECT outer{};
    GetWindowRect(native, &outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_FALSE(IsWindowVisible(native)) << "hidden until shown";
    char className[32] = {};
    GetClassNameA(native, className, sizeof className);
    EXPECT_STREQ(className, "MainWindow");
}

TEST_F(Win32WindowTest, ButtonAndCheckBoxClicks)
{
    Widget* button = window->CreateButton(20, 20, 100, 30, "Press", nullptr);
    Widget* check = window->CreateCheckBox(20, 70, 120, 30, "Tick", false, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(GetDlgCtrlID(WindowOf(check)), 2);
    ShowWindow();
    ASSERT_NO_FATAL_FAILURE(ClickAt(60, 35));
    ASSERT_TRUE(WaitForEvent("ButtonClicked 0"));
    ASSERT_NO_FATAL_FAILURE(ClickAt(30, 85));
    ASSERT_TRUE(WaitForEvent("ValueChanged 1 1"));
    int32_t value = -5;
    EXPECT_TRUE(window->GetWidgetValue(check, &value));
    EXPECT_EQ(value, 1);
    ASSERT_NO_FATAL_FAILURE(ClickAt(30, 85));
    ASSERT_TRUE(WaitForEvent("ValueChanged 1 0"));
    Pump(100ms);
    EXPECT_EQ(WithoutMoves(receiver.events),
              (std::vector<std::string>{"ButtonClicked 0", "ValueChanged 1 1", "ValueChanged 1 0"}));

    // Set by the program: the state changes and no event is sent.
    EXPECT_TRUE(window->SetWidgetValue(check, 5));
    EXPECT_TRUE(window->GetWidgetValue(check, &value));
    EXPECT_EQ(value, 1);
    char text[16];
    EXPECT_TRUE(window->GetWidgetText(check, text, sizeof text));
    EXPECT_STREQ(text, "Tick");
    EXPECT_TRUE(window->SetWidgetText(button, "Again"));
    EXPECT_TRUE(window->GetWidgetText(button, text, 4));
    EXPECT_STREQ(text, "Aga");
    Pump(50ms);
    EXPECT_EQ(WithoutMoves(receiver.events).size(), 3u);
}

TEST_F(Win32WindowTest, TypingIntoATextEditReportsEveryChange)
{
    Widget* edit = window->CreateTextEdit(20, 20, 200, 30, "", nullptr);
    ShowWindow();
    ASSERT_NO_FATAL_FAILURE(ClickAt(100, 35));
    Tap('A');
    Tap('B');
    ASSERT_TRUE(PumpUntil([&] { return receiver.Matching("ValueChanged 0 -1").size() >= 2; }));
    char text[16] = {};
    EXPECT_TRUE(window->GetWidgetText(edit, text, sizeof text));
    EXPECT_STREQ(text, "ab");
    // A text set by the program is a change too.
    receiver.events.clear();
    EXPECT_TRUE(window->SetWidgetText(edit, "xyz"));
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 -1"));
}

TEST_F(Win32WindowTest, SliderRedrawsReportThePosition)
{
    Widget* slider = window->CreateSlider(20, 20, 220, 34, 0, 100, 10, 0, nullptr);
    ShowWindow();
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 0"));
    // The keyboard moves the thumb of the focused track bar by a line, the End key to the maximum.
    ASSERT_NO_FATAL_FAILURE(ClickAt(20 + 110, 20 + 17));
    Tap(VK_END);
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
    char text[8] = "keep";
    EXPECT_FALSE(window->GetWidgetText(slider, text, sizeof text));
    EXPECT_STREQ(text, "keep");
    EXPECT_FALSE(window->SetWidgetText(slider, "x"));
    GetWindowTextA(WindowOf(slider), text, sizeof text);
    EXPECT_STREQ(text, "Trackba");
}

TEST_F(Win32WindowTest, ComboBoxReportsOnlyTheUsersPick)
{
    const char* items[] = {"first", "second", "third"};
    Widget* combo = window->CreateComboBox(20, 20, 160, 28, 3, items, 1, nullptr);
    Widget* empty = window->CreateComboBox(20, 80, 160, 28, 0, nullptr, 0, nullptr);
    ShowWindow();
    int32_t value = 0;
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(window->GetWidgetValue(empty, &value));
    EXPECT_EQ(value, -1);
    // The list opens on the press; the arrow key moves to the next item and Return picks it.
    ASSERT_NO_FATAL_FAILURE(ClickAt(100, 30));
    Pump(200ms);
    Tap(VK_DOWN);
    Tap(VK_RETURN);
    ASSERT_TRUE(WaitForEvent("ValueChanged 0 2"));
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 2);
    receiver.events.clear();
    EXPECT_TRUE(window->SetWidgetValue(combo, 0));
    Pump(100ms);
    EXPECT_TRUE(receiver.Matching("ValueChanged 0").empty());
    EXPECT_TRUE(window->GetWidgetValue(combo, &value));
    EXPECT_EQ(value, 0);
}

class Win32ImageWidgetTest : public Win32WindowTest {
protected:
    void SetUp() override
    {
        Win32WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        button = window->CreateButton(300, 20, 80, 30, "Other", nullptr);
        image = window->CreateImageWidget(20, 20, 200, 150, nullptr);
        ASSERT_NE(image, nullptr);
        CPixelImage picture(100, 80, Gray, false);
        std::memset(picture.pixels, 90, picture.PixelByteCount());
        ASSERT_TRUE(window->SetWidgetImage(image, &picture));
        ShowWindow();
    }
    Widget* button = nullptr;
    Widget* image = nullptr;
};

TEST_F(Win32ImageWidgetTest, DragGivesRegionAndClickGivesPoint)
{
    const std::vector<uint8_t> blue{0, 0, 255};
    const std::vector<uint8_t> grey{90, 90, 90};
    ASSERT_NO_FATAL_FAILURE(MoveTo(30, 40));
    input::Press(0);
    ASSERT_NO_FATAL_FAILURE(MoveTo(50, 25));
    // Box (10,5)-(30,20) on screen while dragging: its top-left corner is framed, its right column not.
    EXPECT_TRUE(PumpUntil([&] { return Capture(20 + 10, 20 + 5, 1, 1) == blue; }, 2000ms));
    EXPECT_EQ(Capture(20 + 29, 20 + 19, 1, 1), blue);
    EXPECT_EQ(Capture(20 + 30, 20 + 19, 1, 1), grey);
    EXPECT_EQ(Capture(20 + 15, 20 + 10, 1, 1), grey);
    // Beyond the picture, still inside the widget, the corner stays where it was. (A release outside
    // the widget's window would go to another window: Win32 sends it where the pointer is.)
    ASSERT_NO_FATAL_FAILURE(MoveTo(150, 25));
    input::Release(0);
    ASSERT_TRUE(WaitForEvent("RegionSelected 1 10 5 30 20"));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 130 5"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 1 0 10 20");
    EXPECT_TRUE(PumpUntil([&] { return Capture(20 + 10, 20 + 5, 1, 1) == grey; }, 2000ms)) << "frame left behind";

    receiver.events.clear();
    ASSERT_NO_FATAL_FAILURE(ClickAt(27, 29));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 7 9"));
    EXPECT_EQ(WithoutMoves(receiver.events),
              (std::vector<std::string>{"MouseDown 1 0 7 9", "PointSelected 1 7 9", "MouseUp 1 0 7 9"}));
    receiver.events.clear();
    ASSERT_NO_FATAL_FAILURE(ClickAt(27, 29, 1));
    ASSERT_NO_FATAL_FAILURE(ClickAt(27, 29, 2));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 2 7 9"));
    EXPECT_EQ(receiver.Matching("MouseDown"), (std::vector<std::string>{"MouseDown 1 1 7 9", "MouseDown 1 2 7 9"}));
    EXPECT_TRUE(receiver.Matching("PointSelected").empty());
    // A press on the main window's own client area, outside every image widget, sends nothing.
    receiver.events.clear();
    ASSERT_NO_FATAL_FAILURE(ClickAt(400, 250));
    Pump(100ms);
    EXPECT_TRUE(receiver.events.empty());
}

TEST_F(Win32ImageWidgetTest, KeysReachTheImageOnlyAfterAPressInIt)
{
    ASSERT_NO_FATAL_FAILURE(MoveTo(150, 120));
    Tap('B');
    Pump(200ms);
    EXPECT_TRUE(receiver.Matching("Key").empty());
    ASSERT_NO_FATAL_FAILURE(ClickAt(150, 120));
    Tap('A');
    Tap(VK_LEFT);
    ASSERT_TRUE(WaitForEvent("KeyUp 1 0"));
    EXPECT_EQ(receiver.Matching("Key"),
              (std::vector<std::string>{"KeyDown 1 97", "KeyUp 1 97", "KeyDown 1 0", "KeyUp 1 0"}));
    // Escape goes to the focused image like any key and closes nothing.
    Tap(VK_ESCAPE);
    ASSERT_TRUE(WaitForEvent("KeyUp 1 27"));
    Pump(100ms);
    EXPECT_FALSE(quitSeen);
    EXPECT_TRUE(IsWindowVisible(native));
}

// The screen shows the picture at the widget's top-left corner, byte for byte.
TEST_F(Win32ImageWidgetTest, PicturesArePixelExactOnScreen)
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
            2000ms));
        EXPECT_EQ(shown, expected);
    }
    EXPECT_FALSE(window->SetWidgetImage(button, nullptr));
}

TEST_F(Win32WindowTest, ModifierKeysAreReadFromTheKeyboardAtTheCall)
{
    ShowWindow();
    EXPECT_EQ(window->GetModifierKeys(), 0);
    input::KeyDown(VK_CONTROL);
    input::KeyDown(VK_MENU);
    const bool held = PumpUntil([&] { return window->GetModifierKeys() == 6; }, 3000ms);
    input::KeyUp(VK_MENU);
    input::KeyUp(VK_CONTROL);
    input::KeyDown(VK_SHIFT);
    EXPECT_TRUE(held);
    EXPECT_TRUE(PumpUntil([&] { return window->GetModifierKeys() == 1; }, 3000ms));
    input::KeyUp(VK_SHIFT);
    EXPECT_TRUE(PumpUntil([&] { return window->GetModifierKeys() == 0; }, 3000ms));
}

// Alt+F4 asks the focused top-level window to close, as its system menu's Close does.
void RequestClose()
{
    input::KeyDown(VK_MENU);
    input::Tap(VK_F4);
    input::KeyUp(VK_MENU);
}

TEST_F(Win32WindowTest, CloseRequestEndsTheLoopAndEscapeDoesNot)
{
    Widget* label = window->CreateLabel(10, 10, 300, 40, "Status", nullptr);
    ShowWindow();
    ASSERT_NO_FATAL_FAILURE(MoveTo(200, 200));
    Tap(VK_ESCAPE);
    Tap(VK_ESCAPE);
    Pump(300ms);
    EXPECT_FALSE(quitSeen);
    EXPECT_TRUE(IsWindowVisible(native));

    RequestClose();
    ASSERT_TRUE(PumpUntil([&] { return quitSeen; }));
    // One window: it stays on screen after the close request.
    EXPECT_TRUE(IsWindowVisible(native));
    char text[16];
    EXPECT_TRUE(window->GetWidgetText(label, text, sizeof text));
    EXPECT_STREQ(text, "Status");
}

TEST_F(Win32WindowTest, SecondWindowHidesOnCloseAndTheLastEndsTheLoop)
{
    const std::string otherTitle = title + " second";
    ShowWindow();
    std::unique_ptr<CMainWindowInterface> other(MakeMainWindow(500, 0, 200, 100, otherTitle.c_str()));
    HWND otherNative = FindWindowA("MainWindow", otherTitle.c_str());
    ASSERT_NE(otherNative, nullptr);
    other->Show(nullptr);
    SetForegroundWindow(otherNative);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(otherNative) && GetForegroundWindow() == otherNative; }));
    RequestClose();
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(otherNative); }));
    EXPECT_FALSE(quitSeen);
    SetForegroundWindow(native);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == native; }));
    RequestClose();
    ASSERT_TRUE(PumpUntil([&] { return quitSeen; }));
    EXPECT_TRUE(IsWindowVisible(native));
    // The second window is torn down first; the classes stay for the first.
    other.reset();
    WNDCLASSA description{};
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &description));
}

TEST_F(Win32WindowTest, LastWindowsTeardownUnregistersTheClasses)
{
    ShowWindow();
    window.reset();
    WNDCLASSA description{};
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "MainWindow", &description));
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &description));
    window.reset(MakeMainWindow(0, 0, 100, 100, title.c_str()));
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &description));
    EXPECT_EQ(description.style & CS_OWNDC, static_cast<UINT>(CS_OWNDC));
}

TEST_F(Win32WindowTest, OpenGlWidgetsSwitchContextsAndKeepTheirBackBuffers)
{
    ShowWindow();
    Widget* first = window->CreateGLWidget(20, 20, 64, 48, nullptr);
    Widget* second = window->CreateGLWidget(120, 20, 64, 48, nullptr);
    Widget* button = window->CreateButton(220, 20, 80, 30, "b", nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(button->index, 2);
    EXPECT_EQ(GetDlgCtrlID(WindowOf(button)), 3);
    Pump(100ms);

    auto clear = [](float red, float green, float blue) {
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    };
    // The pixels of an OpenGL child window never reach Wine's screen, so the back buffer is read
    // before the swap.
    auto readBack = [] {
        uint8_t pixel[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return std::vector<uint8_t>(pixel, pixel + 3);
    };
    // The most recently created widget is current.
    EXPECT_EQ(wglGetCurrentDC(), GetDC(WindowOf(second)));
    clear(1, 0, 0);
    EXPECT_EQ(readBack(), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_TRUE(window->MakeGLCurrent(first));
    EXPECT_EQ(wglGetCurrentDC(), GetDC(WindowOf(first)));
    clear(0, 1, 0);
    EXPECT_EQ(readBack(), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_TRUE(window->MakeGLCurrent(second));
    EXPECT_EQ(readBack(), (std::vector<uint8_t>{255, 0, 0}));
    GLint depthBits = 0;
    GLboolean doubleBuffered = GL_FALSE;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    EXPECT_GE(depthBits, 24);
    EXPECT_TRUE(doubleBuffered);
    EXPECT_TRUE(window->SwapGLBuffers(second));
    EXPECT_FALSE(window->SwapGLBuffers(button));
    EXPECT_FALSE(window->MakeGLCurrent(button));
    EXPECT_EQ(wglGetCurrentDC(), GetDC(WindowOf(second)));

    // A press in a GL widget reports the button and position but selects nothing.
    ASSERT_NO_FATAL_FAILURE(ClickAt(30, 25));
    ASSERT_TRUE(WaitForEvent("MouseUp 0 0 10 5"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 0 0 10 5");
    EXPECT_TRUE(receiver.Matching("PointSelected").empty());
    EXPECT_EQ(GetFocus(), WindowOf(first));
}

}  // namespace

namespace {

// What a message box showed: caption, text and whether its icon is the given system icon.
struct ShownBox {
    std::string caption;
    std::string text;
    HICON icon = nullptr;
};

// Waits on another thread for the message box of this process, reads it and presses its OK button.
ShownBox AnswerMessageBox(const char* caption, std::chrono::milliseconds timeout)
{
    ShownBox shown;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        HWND box = FindWindowA("#32770", caption);
        if (box != nullptr) {
            char buffer[256] = {};
            GetWindowTextA(box, buffer, sizeof buffer);
            shown.caption = buffer;
            // The message text is the box's static control 0xFFFF; the icon is its static of style SS_ICON.
            GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
            shown.text = buffer;
            EnumChildWindows(
                box,
                [](HWND child, LPARAM found) -> BOOL {
                    char className[16] = {};
                    GetClassNameA(child, className, sizeof className);
                    if (_stricmp(className, "STATIC") != 0 ||
                        (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
                        return TRUE;
                    *reinterpret_cast<HICON*>(found) = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&shown.icon));
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return shown;
        }
        std::this_thread::sleep_for(5ms);
    }
    return shown;
}

TEST(Win32MessageReport, FailuresShowModalBoxesWithTheirCaptionsAndIcons)
{
    std::unique_ptr<CApplicationHandlerInterface> handler(MakeApplicationHandler());
    struct Case {
        void (*report)(const char*);
        const char* caption;
        const char* text;
        LPCSTR icon;
    };
    for (const Case& row : {Case{ReportCreationError, "ERROR", "Couldn't create button.", IDI_WARNING},
                            Case{ReportShutdownError, "SHUTDOWN ERROR", "Could Not Release hWnd.", IDI_INFORMATION}}) {
        SCOPED_TRACE(row.caption);
        ShownBox shown;
        std::thread watcher([&] { shown = AnswerMessageBox(row.caption, 10s); });
        row.report(row.text);  // returns once the box is answered
        watcher.join();
        EXPECT_EQ(shown.caption, row.caption);
        EXPECT_EQ(shown.text, row.text);
        EXPECT_EQ(shown.icon, LoadIconA(nullptr, row.icon));
    }
    handler.reset();
    // Without the handler the default reporter is back, and it shows no box.
    EXPECT_TRUE(HasDefaultMessageReporter());
}

}  // namespace
