// The programs of the unzipped Windows package, run under Wine from the folder they were unzipped into:
// velquin.exe with the picture beside it until its window shows, then closed as a user closes it;
// velquin-batch.exe as the package's README shows it.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/poll_until.h"
#include "window_driver.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;
using test_support::ChildLaunch;
using test_support::PollUntil;

// The folder is fixed at build time by the macro; the programs, the input picture and the output
// are found relative to it.
const std::filesystem::path kFolder = VELQUIN_ZIP_FOLDER;

TEST(WindowsZipTest, VelquinShowsItsWindowFromTheUnzippedFolderAndClosesWithStatusZero)
{
    // The window is later found by class and title alone, so one that is already open would be
    // taken for the child's.
    ASSERT_EQ(FindWindowA("MainWindow", "Velquin"), nullptr) << "another Velquin window is open";
    // If a later assertion leaves the test early, the destructor ends the program, so no window
    // stays behind to disturb another run.
    CChildProcess program((kFolder / "velquin.exe").string(), kFolder, CChildProcess::Display::Inherit);
    ASSERT_TRUE(program.Started());
    HWND window = nullptr;
    // The handle is stored on each poll and used after the wait. Visibility is asked for as well
    // because a window can be found before it is shown.
    ASSERT_TRUE(PollUntil(
        [&] {
            window = FindWindowA("MainWindow", "Velquin");
            return window != nullptr && IsWindowVisible(window);
        },
        30s))
        << "no window titled Velquin appeared; output: " << program.Output() << program.Errors();

    const std::unique_ptr<CWindowDriver> driver = MakeWindowDriver();
    const auto native = reinterpret_cast<CWindowDriver::NativeWindow>(window);
    driver->Activate(native);
    // The close request is sent only once the window is seen to be active, since activation may
    // take effect after the call returns.
    ASSERT_TRUE(PollUntil([&] { return driver->IsActive(native); }, 5s));
    ASSERT_TRUE(driver->RequestClose(native));
    // The optional keeps a timeout or an exception, which give no value, apart from a real exit
    // status of 0.
    EXPECT_EQ(program.WaitForExit(20s), std::optional<int>(0)) << program.EndDescription() << program.Output();
}

#if VELQUIN_ZIP_HAS_BATCH
TEST(WindowsZipTest, VelquinBatchRendersThePictureBesideIt)
{
    const std::filesystem::path out = kFolder / "circles.png";
    // A picture left by an earlier run would otherwise satisfy the signature check even if this
    // run wrote nothing.
    std::filesystem::remove(out);
    ChildLaunch launch;
    launch.program = (kFolder / "velquin-batch.exe").string();
    launch.arguments = {"tralo_color.bmp", "--seed", "7", "--iterations", "300", "--out", "circles.png"};
    // The picture and the output are named without a path, so both resolve against this working
    // directory.
    launch.folder = kFolder;
    CChildProcess program(launch);
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.WaitForExit(120s), std::optional<int>(0))
        << program.EndDescription() << program.Output() << program.Errors();
    std::ifstream file(out, std::ios::binary);
    // The buffer starts as eight NULs, so a missing or too short file fails the comparison below.
    // Only the PNG signature is checked, not the image.
    std::string signature(8, '\0');
    file.read(signature.data(), 8);
    EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8)) << "no PNG at " << out;
}
#endif

}  // namespace
