// The FLTK layer's picture transfer on a real X display, watched at the X calls that make and attach
// its shared-memory images: this test program defines XShmCreateImage and XShmAttach itself, records
// what the layer asks for, and passes each call on to the X library.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "x_session.h"

namespace {

struct SharedImageRequest {
    unsigned width;
    unsigned height;
};

std::vector<SharedImageRequest> createdImages;
int attaches = 0;
int attachesOfUnmarkedSegments = 0;

template <class Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" XImage* XShmCreateImage(Display* display, Visual* visual, unsigned depth, int format, char* data,
                                   XShmSegmentInfo* segment, unsigned width, unsigned height)
{
    static const auto next =
        Next<XImage* (*)(Display*, Visual*, unsigned, int, char*, XShmSegmentInfo*, unsigned, unsigned)>(
            "XShmCreateImage");
    createdImages.push_back({width, height});
    return next(display, visual, depth, format, data, segment, width, height);
}

// By the time the server is asked to attach the segment, the program has marked it for removal, so
// that nothing that happens to the connection from here on can leave it behind.
extern "C" Status XShmAttach(Display* display, XShmSegmentInfo* segment)
{
    static const auto next = Next<Status (*)(Display*, XShmSegmentInfo*)>("XShmAttach");
    ++attaches;
    shmid_ds state{};
    if (shmctl(segment->shmid, IPC_STAT, &state) != 0 || (state.shm_perm.mode & SHM_DEST) == 0)
        ++attachesOfUnmarkedSegments;
    return next(display, segment);
}

namespace {

using namespace std::chrono_literals;

class FltkSharedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(x.IsOpen());
        title = "velquin shared memory test " + std::to_string(::getpid());
        handler.reset(MakeApplicationHandler());
        // The size of the demo's window.
        window.reset(MakeMainWindow(0, 0, 1024, 700, title.c_str()));
        ASSERT_NE(window, nullptr) << MainWindowFailure();
        createdImages.clear();
        attaches = attachesOfUnmarkedSegments = 0;
    }

    // Shows the window and polls until its client area's pixel at (clientX, clientY) is `colour`.
    void ShowAndWaitFor(int clientX, int clientY, uint8_t colour)
    {
        window->Show(nullptr);
        unsigned long shown = 0;
        const std::vector<uint8_t> wanted{colour, colour, colour};
        int originX = 0, originY = 0;
        const auto end = std::chrono::steady_clock::now() + 10s;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < end) {
            handler->PollEvents();
            if (shown == 0)
                shown = x.FindWindow(title);
            seen = shown != 0 && x.ScreenPosition(shown, originX, originY) &&
                   x.Capture(originX + clientX, originY + clientY, 1, 1) == wanted;
            if (!seen)
                std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(seen) << "the picture did not show";
    }

    CXSession x;
    std::string title;
    std::unique_ptr<CApplicationHandlerInterface> handler;
    std::unique_ptr<CMainWindowInterface> window;
};

TEST_F(FltkSharedMemoryTest, SegmentIsMarkedForRemovalBeforeTheServerAttachesIt)
{
    Widget* view = window->CreateImageWidget(8, 8, 64, 64, nullptr);
    CPixelImage picture(64, 64, Gray, false);
    std::memset(picture.pixels, 77, picture.PixelByteCount());
    ASSERT_TRUE(window->SetWidgetImage(view, &picture));
    ASSERT_NO_FATAL_FAILURE(ShowAndWaitFor(10, 10, 77));
    if (attaches == 0)
        GTEST_SKIP() << "the X server offers no shared memory";
    EXPECT_EQ(attachesOfUnmarkedSegments, 0) << "of " << attaches;
}

// A view larger than the window, and one that starts above and left of it: each transfer image holds
// only what the window shows of its view.
TEST_F(FltkSharedMemoryTest, TransferImageIsNoLargerThanWhatTheWindowShows)
{
    Widget* large = window->CreateImageWidget(8, 8, 2000, 1500, nullptr);
    Widget* corner = window->CreateImageWidget(-20, -30, 100, 100, nullptr);
    CPixelImage picture(2000, 1500, Gray, false);
    std::memset(picture.pixels, 150, picture.PixelByteCount());
    ASSERT_TRUE(window->SetWidgetImage(large, &picture));
    CPixelImage small(100, 100, Gray, false);
    std::memset(small.pixels, 60, small.PixelByteCount());
    ASSERT_TRUE(window->SetWidgetImage(corner, &small));
    ASSERT_NO_FATAL_FAILURE(ShowAndWaitFor(1020, 695, 150));
    ASSERT_NO_FATAL_FAILURE(ShowAndWaitFor(5, 5, 60));
    if (createdImages.empty())
        GTEST_SKIP() << "the X server offers no shared memory";
    for (const SharedImageRequest& image : createdImages) {
        SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
        const bool largeView = image.width == 1016 && image.height == 692;
        const bool cornerView = image.width == 80 && image.height == 70;
        EXPECT_TRUE(largeView || cornerView);
    }
}

}  // namespace
