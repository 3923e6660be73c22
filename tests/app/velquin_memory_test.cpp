// The real executable with large target pictures: when memory runs out anywhere in set-up it says so in
// one line and ends with status 1, and a picture it can hold costs no more than 4.5 times its pixel bytes.
// The pictures are sparse BMP files: valid, black, and written in no time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/picture_files.h"
#include "support/poll_until.h"
#include "support/scratch_directory.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;
using test_support::ChildLaunch;
using test_support::ScratchDirectory;

constexpr uint64_t kGibibyte = uint64_t(1) << 30;

TEST(VelquinMemoryTest, PictureLargerThanTheAddressSpaceAllowsGivesOneLineAndStatusOne)
{
    // 26000 x 27000 pixels are 2.1 GB of pixel bytes. The limits run out at different steps of the
    // set-up: the reader's image, the capture source's planar copy, the captured copy.
    ScratchDirectory folder;
    ASSERT_TRUE(test_support::WriteSparseBmp(folder.PathOf("tralo_color.bmp"), 26000, 27000));
    for (const uint64_t gibibytes : {1, 3, 5}) {
        SCOPED_TRACE(std::to_string(gibibytes) + " GiB of address space");
        ChildLaunch launch;
        launch.program = VELQUIN_EXECUTABLE;
        launch.folder = folder.Path();
        launch.unsetVariables = {"DISPLAY"};
        launch.addressSpaceLimit = gibibytes * kGibibyte;
        CChildProcess program(launch);
        ASSERT_TRUE(program.Started());

        const std::optional<int> status = program.WaitForExit(120s);

        EXPECT_EQ(status, std::optional<int>(1)) << program.EndDescription();
        EXPECT_EQ(program.Output(),
                  "error: not enough memory for ./tralo_color.bmp, a picture of 26000 x 27000 pixels\n");
        EXPECT_EQ(program.Errors(), "") << "nothing, the window included, may be tried after the line";
    }
}

using test_support::PollUntil;

TEST(VelquinMemoryTest, PeakResidentSizeIsAtMostFourAndAHalfTimesThePixelBytes)
{
    CXSession x;
    ASSERT_TRUE(x.IsOpen()) << "no X display; DISPLAY must name one";
    constexpr int32_t kWidth = 4000;
    constexpr int32_t kHeight = 3000;
    ScratchDirectory folder;
    ASSERT_TRUE(test_support::WriteSparseBmp(folder.PathOf("tralo_color.bmp"), kWidth, kHeight));
    CChildProcess program(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Inherit);
    ASSERT_TRUE(program.Started());
    unsigned long window = 0;
    ASSERT_TRUE(PollUntil([&] { return (window = x.FindWindow("Velquin")) != 0; }, 60s))
        << "no window titled Velquin appeared; output: " << program.Output() << program.Errors();

    // Only the target view lies inside the window for a picture this large, and it shows black, so the
    // loop's progress is seen through presses on it: each "MouseDown" comes from one PollEvents call, and
    // the loop polls once before its first iteration and once after each. A press sent after the first
    // line is therefore handled after the first iteration, whose new best fills the best and difference
    // views.
    int originX = 0, originY = 0;
    x.ScreenPosition(window, originX, originY);
    for (int press = 1; press <= 2; ++press) {
        ASSERT_TRUE(RunXdotoolAndWait("mousemove --sync " + std::to_string(originX + 100) + " " +
                                      std::to_string(originY + 100) + " click 1"));
        ASSERT_TRUE(program.WaitForOutput("MouseDown\n", press, 60s)) << program.Output();
    }
    x.RequestClose(window);
    ASSERT_EQ(program.WaitForExit(60s), std::optional<int>(0)) << program.EndDescription();

    const std::optional<uint64_t> peak = program.PeakResidentBytes();
    ASSERT_TRUE(peak.has_value());
    const double pixelBytes = double(kWidth) * kHeight * 3;
    const double ratio = double(*peak) / pixelBytes;
    RecordProperty("peak_to_pixel_bytes", std::to_string(ratio));
    std::printf("peak resident size %.1f MB, %.2f times the picture's %.1f MB of pixel bytes\n", *peak / 1e6, ratio,
                pixelBytes / 1e6);
    EXPECT_LE(ratio, 4.5);
}

}  // namespace
