// What only the Win32 layer shows, under Wine on an X display: the frame and the window classes, the
// controls' identifiers, the keyboard focus of an OpenGL view and the modal message boxes. The
// behaviours every layer shares are in window_suite_test.cpp, built into the same program.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "gui/message_report.h"
#include "window_test_fixture.h"

namespace {

using namespace std::chrono_literals;

HWND WindowOf(const Widget* widget)
{
    return static_cast<HWND>(widget->handle);
}

class Win32WindowTest : public WindowTest {
protected:
    HWND MainWindow() const { return FindWindowA("MainWindow", title.c_str()); }
};

TEST_F(Win32WindowTest, FrameSitsAtTheScreensCornerAroundTheClientArea)
{
    HWND main = MainWindow();
    ASSERT_NE(main, nullptr);
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 320);
    RECT outer{};
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_FALSE(IsWindowVisible(main)) << "hidden until shown";
}

// Each control's identifier is its place plus one, OpenGL views counted; a press in an OpenGL view
// gives it the keyboard; the track bar keeps its own window text.
TEST_F(Win32WindowTest, ControlsCarryTheirPlacesAndAPressFocusesAnOpenGlView)
{
    Widget* check = window->CreateCheckBox(20, 70, 120, 30, "Tick", false, nullptr);
    Widget* gl = window->CreateGLWidget(20, 120, 64, 48, nullptr);
    Widget* button = window->CreateButton(220, 20, 80, 30, "b", nullptr);
    Widget* slider = window->CreateSlider(220, 120, 200, 34, 0, 10, 1, 0, nullptr);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(GetDlgCtrlID(WindowOf(check)), 1);
    EXPECT_EQ(GetDlgCtrlID(WindowOf(button)), 3);
    EXPECT_FALSE(window->SetWidgetText(slider, "x"));
    char text[16] = {};
    GetWindowTextA(WindowOf(slider), text, sizeof text);
    EXPECT_STREQ(text, "Trackbar");
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    ASSERT_NO_FATAL_FAILURE(ClickAt(30, 130));
    ASSERT_TRUE(WaitForEvent("MouseUp 1 0 10 10"));
    EXPECT_EQ(GetFocus(), WindowOf(gl));
}

// The keyboard moves the focused track bar's thumb, the End key to the maximum, and the layer reports
// it; a range beyond the track bar's own steps ends at its exact maximum too.
TEST_F(Win32WindowTest, EndKeyMovesAFocusedSliderToItsMaximum)
{
    struct Row {
        const char* name;
        int32_t minimum, maximum;
    };
    const Row rows[] = {{"0 to 100", 0, 100}, {"the whole int range", INT_MIN, INT_MAX}};
    std::vector<Widget*> sliders;
    for (const Row& row : rows)
        sliders.push_back(window->CreateSlider(20, 20 + 50 * static_cast<int32_t>(sliders.size()), 220, 34, row.minimum,
                                               row.maximum, 10, row.minimum, nullptr));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    for (size_t i = 0; i < sliders.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_NE(sliders[i], nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickAt(130, 37 + 50 * static_cast<int>(i)));
        ASSERT_NO_FATAL_FAILURE(Tap(Key::End));
        ASSERT_TRUE(
            WaitForEvent("ValueChanged " + std::to_string(sliders[i]->index) + " " + std::to_string(rows[i].maximum)));
        int32_t value = 0;
        EXPECT_TRUE(window->GetWidgetValue(sliders[i], &value));
        EXPECT_EQ(value, rows[i].maximum);
    }
}

// The classes are registered for the first window and stay while any window is left; the last
// window's teardown unregisters them, and the next window registers them again.
TEST_F(Win32WindowTest, ClassesLiveFromTheFirstWindowToTheLast)
{
    WNDCLASSA description{};
    const std::string otherTitle = title + " second";
    std::unique_ptr<CMainWindowInterface> other(MakeMainWindow(500, 0, 200, 100, otherTitle.c_str()));
    ASSERT_NE(other, nullptr);
    other.reset();
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &description));
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "MainWindow", &description));
    window.reset();
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "MainWindow", &description));
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &description));
    window.reset(MakeMainWindow(0, 0, 100, 100, title.c_str()));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "ImageWindow", &description));
    EXPECT_EQ(description.style & CS_OWNDC, static_cast<UINT>(CS_OWNDC));
}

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
