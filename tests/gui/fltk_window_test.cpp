// What only the FLTK layer on X shows, on a real X display: the slider's own tick marks, the pointer
// grab of a press, GLX contexts on hidden windows, X errors, and the test's own X helper. The behaviours
// every layer shares are in window_suite_test.cpp, built into the same program.
#include <gtest/gtest.h>

#include <FL/x.H>
#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "window_test_fixture.h"
#include "x_session.h"

namespace {

class FltkWindowTest : public WindowTest {};

// Tick marks every step below the track: 0, 10, ..., 100 are eleven marks.
TEST_F(FltkWindowTest, SliderDrawsATickMarkEveryStep)
{
    ASSERT_NE(window->CreateSlider(20, 20, 220, 34, 0, 100, 10, 0, nullptr), nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    auto marks = [&] {
        const std::vector<uint8_t> ticks = Capture(20, 49, 220, 1);
        if (ticks.empty())
            return 0;
        const std::vector<uint8_t> face(ticks.begin(), ticks.begin() + 3);
        int counted = 0;
        bool inMark = false;
        for (size_t i = 0; i < ticks.size(); i += 3) {
            const bool marked = !std::equal(face.begin(), face.end(), ticks.begin() + static_cast<long>(i));
            counted += marked && !inMark ? 1 : 0;
            inMark = marked;
        }
        return counted;
    };
    int counted = 0;
    EXPECT_TRUE(PumpUntil([&] { return (counted = marks()) == 11; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(counted, 11);
}

// X grabs the pointer for the view a press began in: the release outside it still ends the drag there.
TEST_F(FltkWindowTest, ReleaseOutsideTheViewEndsTheDragInIt)
{
    Widget* image = window->CreateImageWidget(20, 20, 200, 150, nullptr);
    ASSERT_NE(image, nullptr);
    CPixelImage picture(100, 80, Gray, false);
    std::memset(picture.pixels, 90, picture.PixelByteCount());
    ASSERT_TRUE(window->SetWidgetImage(image, &picture));
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    ASSERT_NO_FATAL_FAILURE(Drag({{30, 40}, {50, 25}, {400, 25}}));
    ASSERT_TRUE(WaitForEvent("RegionSelected 0 10 5 30 20"));
    ASSERT_TRUE(WaitForEvent("MouseUp 0 0 380 5"));
    EXPECT_EQ(WithoutMoves(receiver.events).front(), "MouseDown 0 0 10 20");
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

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first shown" : "shown again");
        ASSERT_NO_FATAL_FAILURE(ShowWindow());
        EXPECT_EQ(glXGetCurrentContext(), firstContext);
        EXPECT_EQ(glXGetCurrentDrawable(), driver->GlDrawableAt(native, 10, 10));
        EXPECT_EQ(ClearAndReadBack(0, 0, 1), (std::vector<uint8_t>{0, 0, 255}));
        EXPECT_TRUE(window->MakeGLCurrent(second));
        EXPECT_EQ(glXGetCurrentContext(), secondContext);
        EXPECT_EQ(glXGetCurrentDrawable(), driver->GlDrawableAt(native, 60, 10));
        EXPECT_TRUE(window->MakeGLCurrent(first));
        window->Hide(nullptr);
        ASSERT_TRUE(PumpUntil([&] { return !driver->IsShown(native); }));
        // Hidden, the context stays current, off the view's window.
        EXPECT_EQ(glXGetCurrentContext(), firstContext);
        EXPECT_NE(glXGetCurrentDrawable(), 0ul);
    }
    window.reset();
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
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
    CXSession x(":65000");  // no server there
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
    EXPECT_FALSE(x.PointerPosition(a, b));
    x.RequestClose(1);
    x.Focus(1);
}

}  // namespace
