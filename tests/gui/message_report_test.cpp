#include "gui/message_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Each reporter writes its name and the text into one list, so a report shows which reporter took it.
std::vector<std::string> heard;

MessageReporter Recorder(std::string name)
{
    return [name](const char*, const char* text, MessageIcon) { heard.push_back(name + ": " + text); };
}

TEST(NativeMessageReporter, TakesOnlyTheDefaultsPlaceAndGivesBackOnlyWhatItTook)
{
    heard.clear();
    ASSERT_TRUE(HasDefaultMessageReporter());
    {
        std::optional<CNativeMessageReporter> first(std::in_place, Recorder("first"));
        EXPECT_FALSE(HasDefaultMessageReporter());
        {
            // A second handler finds the first one's reporter in place: it neither replaces nor removes it.
            CNativeMessageReporter second(Recorder("second"));
            ReportCreationError("while both live");
        }
        ReportCreationError("after the second went");
        first.reset();
        EXPECT_TRUE(HasDefaultMessageReporter());
    }

    // A reporter installed before the handler (a test's) outlives the handler.
    MessageReporter previous = SetMessageReporter(Recorder("test"));
    {
        CNativeMessageReporter native(Recorder("native"));
        ReportShutdownError("while the handler lives");
    }
    ReportShutdownError("after the handler went");
    EXPECT_FALSE(HasDefaultMessageReporter());
    SetMessageReporter(previous);
    EXPECT_TRUE(HasDefaultMessageReporter());

    EXPECT_EQ(heard, (std::vector<std::string>{"first: while both live", "first: after the second went",
                                               "test: while the handler lives", "test: after the handler went"}));
}

}  // namespace
