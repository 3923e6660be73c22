// The FLTK layer where no X display can be opened: the factory returns null and says why, the failure
// is reported, and a window object whose construction failed is still safe to use and destroy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/application_handler_interface.h"
#include "gui/fltk/fltk_main_window.h"
#include "gui/main_window_core.h"
#include "gui/main_window_interface.h"
#include "gui/message_report.h"
#include "image/pixel_image.h"

namespace {

// Collects what the layer reports as "caption: text" strings, with the icon left out, so that a
// test can compare the whole list. TearDown checks that no window is left counted, since that
// count belongs to the class and outlasts a test.
class FltkWithoutDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reporter captures this fixture, so TearDown has to put the previous one back before
        // the fixture is destroyed; a later report would otherwise reach a dead object.
        previous = SetMessageReporter([this](const char* caption, const char* text, MessageIcon) {
            reports.push_back(std::string(caption) + ": " + text);
        });
    }
    void TearDown() override
    {
        SetMessageReporter(previous);
        EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 0);
    }
    std::vector<std::string> reports;
    MessageReporter previous;
};

TEST_F(FltkWithoutDisplay, FactoryReturnsNullAndSaysWhy)
{
    struct Row {
        const char* name;
        const char* display;  // null: unset
        const char* reason;
    };
    // Display 65000 has no server: no socket of that number exists.
    for (const Row& row : {Row{"unset", nullptr, "DISPLAY is not set"}, Row{"empty", "", "DISPLAY is not set"},
                           Row{"no such server", ":65000", "cannot connect to the X server of display :65000"}}) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that the comparison below sees the one report of this attempt
        // and not a growing list.
        reports.clear();
        if (row.display == nullptr)
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", row.display, 1);
        std::unique_ptr<CMainWindowInterface> window(MakeMainWindow(0, 0, 320, 200, "no display"));
        EXPECT_EQ(window, nullptr);
        EXPECT_STREQ(MainWindowFailure(), row.reason);
        EXPECT_EQ(reports, std::vector<std::string>{"ERROR: Failed To Register The MainWindow Class."});
    }
}

TEST_F(FltkWithoutDisplay, AWindowWhoseConstructionFailedIsSafe)
{
    unsetenv("DISPLAY");
    {
        // The inner scope ends the window and the handler before the reports are compared, so a
        // report made during their destruction would show up as an extra entry.
        std::unique_ptr<CApplicationHandlerInterface> handler(MakeApplicationHandler());
        handler->Prepare();
        CFltkMainWindow window(0, 0, 320, 200, "no display");
        EXPECT_EQ(window.NativeWindow(), nullptr);
        EXPECT_EQ(CMainWindowCore::OpenWindowCount(), 0);
        EXPECT_EQ(window.CreateButton(0, 0, 10, 10, "b", nullptr), nullptr);
        Widget* image = window.CreateImageWidget(0, 0, 10, 10, nullptr);
        EXPECT_EQ(image, nullptr);
        CPixelImage picture(2, 2, Gray, false);
        // The image is null here because its creation failed, and the refusal adds no entry to the
        // reports listed below.
        EXPECT_FALSE(window.SetWidgetImage(image, &picture));
        window.Show(nullptr);
        window.Hide(nullptr);
        EXPECT_EQ(window.GetModifierKeys(), 0);
        EXPECT_FALSE(handler->PollEvents());
    }
    EXPECT_EQ(reports,
              (std::vector<std::string>{"ERROR: Failed To Register The MainWindow Class.",
                                        "ERROR: Couldn't create button.", "ERROR: Couldn't create image window."}));
}

}  // namespace
