// The FLTK layer where no X display can be opened: construction reports the failure and everything
// after it fails safely.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/application_handler_interface.h"
#include "gui/main_window_core.h"
#include "gui/main_window_interface.h"
#include "gui/message_report.h"
#include "image/pixel_image.h"

namespace {

TEST(FltkWithoutDisplay, ConstructionFailsAndEveryOperationIsSafe) {
    unsetenv("DISPLAY");
    std::vector<std::string> reports;
    const MessageReporter previous = SetMessageReporter(
        [&](const char* caption, const char* text, MessageIcon) { reports.push_back(std::string(caption) + ": " + text); });
    {
        std::unique_ptr<CApplicationHandlerInterface> handler(MakeApplicationHandler());
        handler->Prepare();
        std::unique_ptr<CMainWindowInterface> window(MakeMainWindow(0, 0, 320, 200, "no display"));
        EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 0);
        EXPECT_EQ(window->CreateButton(0, 0, 10, 10, "b", nullptr), nullptr);
        Widget* image = window->CreateImageWidget(0, 0, 10, 10, nullptr);
        EXPECT_EQ(image, nullptr);
        CPixelImage picture(2, 2, Gray, false);
        EXPECT_FALSE(window->SetWidgetImage(image, &picture));
        window->Show(nullptr);
        window->Hide(nullptr);
        EXPECT_EQ(window->GetModifierKeys(), 0);
        EXPECT_FALSE(handler->PollEvents());
    }
    SetMessageReporter(previous);
    EXPECT_EQ(reports, (std::vector<std::string>{"ERROR: Failed To Register The MainWindow Class.",
                                                 "ERROR: Couldn't create button.",
                                                 "ERROR: Couldn't create image window."}));
    EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 0);
}

}  // namespace
