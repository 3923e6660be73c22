#pragma once

// What the window tests of every native layer share: a main window with a recording receiver, the
// message reports collected instead of shown, the layer's driver for real input and the screen, and
// pumping events until a condition holds. Positions the helpers take are in the main window's client
// area.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "gui/message_report.h"
#include "image/pixel_image.h"
#include "recording_receiver.h"
#include "window_driver.h"

// The events less the pointer motions, whose number depends on how the system delivers a move; a
// motion to where the pointer already is moves no selection corner.
inline std::vector<std::string> WithoutMoves(const std::vector<std::string>& events)
{
    std::vector<std::string> kept;
    for (const std::string& event : events)
        if (event.rfind("MouseMove", 0) != 0)
            kept.push_back(event);
    return kept;
}

// The bytes the screen shows of the first shownWidth columns of picture, three per pixel.
inline std::vector<uint8_t> ShownBytes(const CPixelImage& picture, int shownWidth)
{
    std::vector<uint8_t> shown;
    for (int y = 0; y < picture.height; ++y)
        for (int column = 0; column < shownWidth; ++column)
            for (int channel = 0; channel < 3; ++channel)
                shown.push_back(picture.type == Gray ? picture.pixels[y * picture.width + column]
                                                     : picture.pixels[(y * picture.width + column) * 3 + channel]);
    return shown;
}

// A pixel of the current OpenGL view's back buffer, as R, G, B.
inline std::vector<uint8_t> ReadBackPixel()
{
    uint8_t pixel[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel, pixel + 3};
}

// Clears the current OpenGL view's back buffer to a colour and reads a pixel of it back.
inline std::vector<uint8_t> ClearAndReadBack(float red, float green, float blue)
{
    glClearColor(red, green, blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    return ReadBackPixel();
}

inline int ThisProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

class WindowTest : public ::testing::Test {
protected:
    // Opens a 480 x 320 main window at the screen's corner with a title that names this process and
    // test. Derived fixtures that add to it check HasFatalFailure first.
    void SetUp() override
    {
        driver = MakeWindowDriver();
        const std::string unavailable = driver->Unavailable();
        ASSERT_TRUE(unavailable.empty()) << unavailable;
        previousReporter = SetMessageReporter([this](const char* caption, const char* text, MessageIcon) {
            reports.push_back(std::string(caption) + ": " + text);
        });
        static int serial = 0;
        title = "velquin test " + std::to_string(ThisProcessId()) + " " + std::to_string(++serial);
        handler.reset(MakeApplicationHandler());
        handler->Prepare();
        window.reset(MakeMainWindow(0, 0, 480, 320, title.c_str()));
        ASSERT_NE(window, nullptr) << MainWindowFailure();
        window->SetEventHandler(&receiver);
    }

    void TearDown() override
    {
        window.reset();
        handler.reset();
        if (previousReporter)
            SetMessageReporter(previousReporter);
        EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports.front());
    }

    // Polls events until `done` holds or the time runs out; remembers whether PollEvents said quit.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (handler->PollEvents())
                quitSeen = true;
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool Seen(const std::string& line) const
    {
        return std::find(receiver.events.begin(), receiver.events.end(), line) != receiver.events.end();
    }
    bool WaitForEvent(const std::string& line)
    {
        return PumpUntil([&] { return Seen(line); });
    }

    // Shows a main window, gives it the keyboard and waits until it is on screen.
    CWindowDriver::NativeWindow ShowMainWindow(CMainWindowInterface& shown, const std::string& shownTitle)
    {
        shown.Show(nullptr);
        CWindowDriver::NativeWindow native = 0;
        EXPECT_TRUE(PumpUntil([&] {
            native = driver->FindShownWindow(shownTitle);
            if (native == 0)
                return false;
            driver->Activate(native);
            return driver->IsActive(native);
        })) << "the window \""
            << shownTitle << "\" was not shown";
        return native;
    }
    // Shows this test's window; its client area's screen position goes to originX, originY.
    void ShowWindow()
    {
        native = ShowMainWindow(*window, title);
        ASSERT_NE(native, 0u);
        int width = 0, height = 0;
        ASSERT_TRUE(driver->ClientArea(native, originX, originY, width, height));
    }

    // Real input at client positions. Each step returns once the layer has taken it from the system.
    void MoveTo(int clientX, int clientY)
    {
        ASSERT_TRUE(driver->MoveTo(originX + clientX, originY + clientY)) << "the pointer did not arrive";
        ASSERT_NO_FATAL_FAILURE(Taken());
    }
    void Press(int button = kLeftButton)
    {
        ASSERT_TRUE(driver->Press(button));
        ASSERT_NO_FATAL_FAILURE(Taken());
    }
    void Release(int button = kLeftButton)
    {
        ASSERT_TRUE(driver->Release(button));
        ASSERT_NO_FATAL_FAILURE(Taken());
    }
    void ClickAt(int clientX, int clientY, int button = kLeftButton)
    {
        ASSERT_NO_FATAL_FAILURE(MoveTo(clientX, clientY));
        ASSERT_NO_FATAL_FAILURE(Press(button));
        ASSERT_NO_FATAL_FAILURE(Release(button));
    }
    // Presses at the first point, moves through the others and releases at the last.
    void Drag(const std::vector<std::pair<int, int>>& path, int button = kLeftButton)
    {
        ASSERT_NO_FATAL_FAILURE(MoveTo(path.front().first, path.front().second));
        ASSERT_NO_FATAL_FAILURE(Press(button));
        for (size_t i = 1; i < path.size(); ++i)
            ASSERT_NO_FATAL_FAILURE(MoveTo(path[i].first, path[i].second));
        ASSERT_NO_FATAL_FAILURE(Release(button));
    }
    void KeyDown(Key key)
    {
        ASSERT_TRUE(driver->KeyDown(key));
        ASSERT_NO_FATAL_FAILURE(Taken());
    }
    void KeyUp(Key key)
    {
        ASSERT_TRUE(driver->KeyUp(key));
        ASSERT_NO_FATAL_FAILURE(Taken());
    }
    void Tap(Key key)
    {
        ASSERT_NO_FATAL_FAILURE(KeyDown(key));
        ASSERT_NO_FATAL_FAILURE(KeyUp(key));
    }
    void Taken()
    {
        ASSERT_TRUE(PumpUntil([&] { return driver->InputTaken(); })) << "the input was never taken";
    }

    // The screen's pixels of a client rectangle.
    std::vector<uint8_t> Capture(int clientX, int clientY, int width, int height)
    {
        return driver->Capture(originX + clientX, originY + clientY, width, height);
    }

    // Brings every event the program's own calls have caused so far to the receiver, so that a test can
    // say none came: a text set on an edit of its own is reported after them. The edit lies outside the
    // client area, is created on the first call and its events are taken out of the record.
    void Settle()
    {
        if (settleEdit == nullptr) {
            settleEdit = window->CreateTextEdit(2000, 2000, 20, 20, "", nullptr);
            ASSERT_NE(settleEdit, nullptr);
        }
        const std::string mark = "ValueChanged " + std::to_string(settleEdit->index) + " -1";
        ASSERT_TRUE(window->SetWidgetText(settleEdit, std::to_string(++settleCount).c_str()));
        ASSERT_TRUE(WaitForEvent(mark));
        std::erase(receiver.events, mark);
    }

    std::unique_ptr<CWindowDriver> driver;
    std::string title;
    std::unique_ptr<CApplicationHandlerInterface> handler;
    std::unique_ptr<CMainWindowInterface> window;
    CRecordingReceiver receiver;
    CWindowDriver::NativeWindow native = 0;
    int originX = 0;  // the client area's screen position, once shown
    int originY = 0;
    bool quitSeen = false;
    std::vector<std::string> reports;
    MessageReporter previousReporter;
    Widget* settleEdit = nullptr;
    int settleCount = 0;
};
