// The real executable started in a folder whose target picture cannot be used: one error line naming the
// file, no window (the display is unset, so any attempt to open one would show on standard error) and a
// non-zero exit status.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/picture_files.h"
#include "support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using test_support::CChildProcess;

// A well-formed uncompressed BMP of the pattern picture.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bitsPerPixel)
{
    return test_support::Encode(test_support::PatternBmp(width, height, bitsPerPixel, false));
}

TEST(VelquinStartFailureTest, UnusableTargetPictureGivesOneLineAndNoWindow)
{
    struct Case {
        const char* name;
        bool writeFile;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of the line
    };
    const std::string text = "this is no picture";
    std::vector<uint8_t> truncated = Bmp(8, 8, 24);
    truncated.resize(truncated.size() - 10);
    const Case cases[] = {
        {"missing file", false, {}, "cannot open"},
        {"text file", true, std::vector<uint8_t>(text.begin(), text.end()), "not a readable picture"},
        {"empty file", true, {}, "not a readable picture"},
        {"pixel array cut short", true, truncated, "not a readable picture"},
        {"grey 8-bit picture", true, Bmp(4, 4, 8), "grey picture"},
        {"1 x 1 colour picture", true, Bmp(1, 1, 24), "1 x 1 pixels"},
        {"5 x 1 colour picture", true, Bmp(5, 1, 24), "5 x 1 pixels"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test_support::ScratchDirectory folder;
        if (row.writeFile)
            folder.Write("tralo_color.bmp", row.bytes);
        CChildProcess program(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Unset);
        ASSERT_TRUE(program.Started());

        const std::optional<int> status = program.WaitForExit(30s);

        ASSERT_TRUE(status.has_value()) << "did not end normally in time";
        EXPECT_NE(*status, 0);
        const std::string& output = program.Output();
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_EQ(output.rfind("error: ", 0), 0u) << output;
        EXPECT_NE(output.find("./tralo_color.bmp"), std::string::npos) << output;
        EXPECT_NE(output.find(row.reason), std::string::npos) << output;
        EXPECT_EQ(program.Errors(), "");
    }
}

#ifndef _WIN32
// Writes bytes into a FIFO and closes it as soon as a reader has it open, or gives up when told to stop.
// Opening without waiting fails until there is a reader, so the writer never blocks.
class CFifoWriter {
public:
    CFifoWriter(const std::string& path, std::string bytes)
        : thread([this, path, bytes] {
              while (!stop) {
                  const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (descriptor >= 0) {
                      wrote = write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
                      close(descriptor);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {}
    ~CFifoWriter()
    {
        stop = true;
        thread.join();
    }

    std::atomic<bool> stop = false;
    std::atomic<bool> wrote = false;

private:
    std::thread thread;
};

TEST(VelquinStartFailureTest, FifoAsTargetPictureIsRefusedWithoutWaitingForData)
{
    // With no writer, opening the FIFO for reading waits for one; with a writer that sends a few bytes
    // and closes, the bytes are read and any second open waits again. Neither may hold the program.
    struct Case {
        const char* name;
        bool withWriter;
    };
    const Case cases[] = {
        {"no writer", false},
        {"a writer that sends 6 bytes and closes", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test_support::ScratchDirectory folder;
        const std::string fifo = folder.PathOf("tralo_color.bmp");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::optional<CFifoWriter> writer;
        if (row.withWriter)
            writer.emplace(fifo, std::string("BM6\0\0\0", 6));
        CChildProcess program(VELQUIN_EXECUTABLE, folder.Path(), CChildProcess::Display::Unset);
        ASSERT_TRUE(program.Started());

        const std::optional<int> status = program.WaitForExit(30s);

        EXPECT_EQ(status, std::optional<int>(1))
            << program.EndDescription() << (writer && writer->wrote ? ", after the writer's bytes were read" : "");
        EXPECT_EQ(program.Output(), "error: ./tralo_color.bmp is not a regular file\n");
        EXPECT_EQ(program.Errors(), "");
    }
}
#endif  // FIFOs are a POSIX matter.

}  // namespace
