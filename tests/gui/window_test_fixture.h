#pragma once

// What the window tests of every native layer share: a main window with a recording receiver, the
// message reports collected instead of shown, and pumping events until a condition holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "gui/message_report.h"
#include "image/pixel_image.h"
#include "recording_receiver.h"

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

class CWindowTestFixture : public ::testing::Test {
protected:
    // Opens a 480 x 320 main window with a title that names this process and test; a failure is fatal,
    // so the caller checks HasFatalFailure.
    void OpenWindow(const std::string& processId)
    {
        previousReporter = SetMessageReporter([this](const char* caption, const char* text, MessageIcon) {
            reports.push_back(std::string(caption) + ": " + text);
        });
        static int serial = 0;
        title = "velquin test " + processId + " " + std::to_string(++serial);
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
    void Pump(std::chrono::milliseconds duration)
    {
        PumpUntil([] { return false; }, duration);
    }

    bool WaitForEvent(const std::string& line)
    {
        return PumpUntil(
            [&] { return std::find(receiver.events.begin(), receiver.events.end(), line) != receiver.events.end(); });
    }

    std::string title;
    std::unique_ptr<CApplicationHandlerInterface> handler;
    std::unique_ptr<CMainWindowInterface> window;
    CRecordingReceiver receiver;
    int originX = 0;  // the client area's screen position, once shown
    int originY = 0;
    bool quitSeen = false;
    std::vector<std::string> reports;
    MessageReporter previousReporter;
};
