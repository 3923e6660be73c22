// velquin-batch.exe as a child process in the Windows build (under Wine): PNG and JPEG pictures with every
// output, Ctrl-C as a console control event, bad input, and names outside ASCII.

#include <windows.h>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/picture_files.h"
#include "batch/state_file.h"
#include "batch_child.h"

namespace {

using namespace std::chrono_literals;
using batch_test::ExpectRefused;
using batch_test::FilesIn;
using batch_test::kTimeout;
using batch_test::ReadWhole;
using batch_test::Result;
using batch_test::RunBatch;
using batch_test::Utf8Path;
using test_support::CChildProcess;
using test_support::ChildLaunch;
using test_support::ScratchDirectory;

// The support library's 48 x 32 pattern, as PNG (written by the batch library) and as JPEG.
test_support::Bytes PatternPng()
{
    ScratchDirectory scratch;
    const std::string bmp =
        scratch.Write("pattern.bmp", test_support::Encode(test_support::PatternBmp(48, 32, 24, false)));
    std::string reason;
    const std::unique_ptr<CPixelImage> pattern = ReadPicture(bmp, reason);
    EXPECT_TRUE(pattern) << reason;
    EXPECT_TRUE(WritePicture(scratch.PathOf("pattern.png"), *pattern, reason)) << reason;
    const std::string bytes = ReadWhole(scratch.PathOf("pattern.png"));
    return test_support::Bytes(bytes.begin(), bytes.end());
}

test_support::Bytes PatternJpeg()
{
    const test_support::Bytes png = PatternPng();
    ScratchDirectory scratch;
    std::string reason;
    const std::unique_ptr<CPixelImage> pattern = ReadPicture(scratch.Write("pattern.png", png), reason);
    EXPECT_TRUE(pattern) << reason;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(pattern->width);
    info.image_height = static_cast<JDIMENSION>(pattern->height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pattern->pixels + static_cast<size_t>(info.next_scanline) * pattern->width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    test_support::Bytes bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Every output of one picture, under prefix; the picture itself is at picture.
std::vector<std::string> EveryOutput(const std::string& prefix)
{
    return {"--out",    prefix + "best.png", "--difference", prefix + "difference.bmp",
            "--frames", prefix + "frames",   "--genome",     prefix + "best.json",
            "--log",    prefix + "run.csv",  "--state",      prefix + "run.state"};
}

// What a finished or interrupted run of `iterations` must have written under prefix.
void ExpectEveryOutput(const std::string& folder, const std::string& prefix, const std::string& picture,
                       int64_t iterations)
{
    BatchState state;
    std::string reason;
    ASSERT_TRUE(ReadStateFile(folder + "/" + prefix + "run.state", state, reason)) << reason;
    EXPECT_EQ(state.iteration, iterations);
    EXPECT_EQ(state.width, 24u);
    EXPECT_EQ(state.height, 16u);

    const std::unique_ptr<CPixelImage> best = ReadPicture(folder + "/" + prefix + "best.png", reason);
    ASSERT_TRUE(best) << reason;
    EXPECT_EQ(best->width, 24);
    const std::unique_ptr<CPixelImage> difference = ReadPicture(folder + "/" + prefix + "difference.bmp", reason);
    ASSERT_TRUE(difference) << reason;
    EXPECT_EQ(difference->height, 16);

    const nlohmann::json genome = nlohmann::json::parse(ReadWhole(folder + "/" + prefix + "best.json"));
    EXPECT_EQ(genome["iteration"].get<int64_t>(), iterations);
    EXPECT_EQ(genome["picture"].get<std::string>(), picture);
    EXPECT_FALSE(genome["circles"].empty());

    // A frame per new best, and a log line for each.
    const std::string log = ReadWhole(folder + "/" + prefix + "run.csv");
    EXPECT_EQ(log.rfind("iteration,seconds,best_score,error\n", 0), 0u) << log;
    size_t frames = 0;
    for (const std::string& file : FilesIn(folder + "/" + prefix + "frames"))
        frames += file.rfind("frame-", 0) == 0 ? 1 : 0;
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), frames + 1);
}

TEST(BatchWindowsTest, PngAndJpegPicturesGiveEveryOutput)
{
    ScratchDirectory scratch;
    scratch.Write("picture.png", PatternPng());
    scratch.Write("photo.jpg", PatternJpeg());
    for (const char* picture : {"picture.png", "photo.jpg"}) {
        SCOPED_TRACE(picture);
        const std::string prefix = std::string(picture) + "-";
        std::vector<std::string> arguments = {picture, "--seed", "11", "--iterations", "400", "--quiet"};
        const std::vector<std::string> outputs = EveryOutput(prefix);
        arguments.insert(arguments.end(), outputs.begin(), outputs.end());
        const Result result = RunBatch(scratch.Path(), arguments);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        ExpectEveryOutput(scratch.Path(), prefix, picture, 400);
    }
}

// Sends Ctrl-C to the console of a child started with its own console: the test attaches to it, ignoring
// the event itself, and detaches again. Wine delivers Ctrl-C this way but refuses Ctrl-Break.
bool SendCtrlC(const CChildProcess& child)
{
    FreeConsole();
    if (!AttachConsole(static_cast<DWORD>(child.Pid())))
        return false;
    SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    return sent;
}

TEST(BatchWindowsTest, CtrlCEndsTheRunWithEveryOutputWritten)
{
    ScratchDirectory scratch;
    scratch.Write("picture.png", PatternPng());
    ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    launch.arguments = {"picture.png", "--seed", "21", "--checkpoint", "0.05"};
    const std::vector<std::string> outputs = EveryOutput("");
    launch.arguments.insert(launch.arguments.end(), outputs.begin(), outputs.end());
    launch.folder = scratch.Path();
    launch.ownConsole = true;
    CChildProcess child(launch);
    ASSERT_TRUE(child.Started());
    // The first checkpoint shows that iterations are being made.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!std::filesystem::exists(scratch.PathOf("run.state")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(std::filesystem::exists(scratch.PathOf("run.state"))) << child.Errors();
    ASSERT_TRUE(SendCtrlC(child)) << GetLastError();
    EXPECT_EQ(child.WaitForExit(kTimeout), 128 + SIGINT) << child.EndDescription() << child.Errors();
    EXPECT_NE(child.Errors().find("interrupted: iteration "), std::string::npos) << child.Errors();

    BatchState stopped;
    std::string reason;
    ASSERT_TRUE(ReadStateFile(scratch.PathOf("run.state"), stopped, reason)) << reason;
    ASSERT_GT(stopped.iteration, 0);
    ExpectEveryOutput(scratch.Path(), "", "picture.png", stopped.iteration);
    // The state at the stop is that of a run of as many iterations.
    ASSERT_EQ(RunBatch(scratch.Path(), {"picture.png", "--seed", "21", "--iterations",
                                        std::to_string(stopped.iteration), "--state", "same.state", "--quiet"})
                  .status,
              0);
    EXPECT_TRUE(ReadWhole(scratch.PathOf("run.state")) == ReadWhole(scratch.PathOf("same.state")));
}

TEST(BatchWindowsTest, BadInputGivesItsOneLineAndStatusOne)
{
    ScratchDirectory scratch;
    scratch.Write("picture.png", PatternPng());
    scratch.Write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    scratch.Write("cut.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10));
    struct Row {
        std::vector<std::string> arguments;
        const char* line;  // the start of the one error line
    };
    const Row rows[] = {
        {{"missing.png"}, "velquin-batch: missing.png: cannot open: No such file or directory"},
        {{"cut.png"}, "velquin-batch: cut.png: not a readable PNG picture: "},
        {{"cut.jpg"}, "velquin-batch: cut.jpg: "},
        {{"picture.png", "--size", "0x5"}, "velquin-batch: --size 0x5: expected WxH"},
        {{"picture.png", "--resume", "picture.png"}, "velquin-batch: picture.png: not a velquin-batch state file"},
        {{"picture.png", "--out", "nowhere/best.png"}, "velquin-batch: nowhere/best.png: folder nowhere: "},
        {{"picture.png", "--out", "picture.png"}, "velquin-batch: "},
    };
    const std::vector<std::string> before = FilesIn(scratch.Path());
    for (const Row& row : rows) {
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"--iterations", "20", "--state", "run.state", "--genome", "best.json"});
        SCOPED_TRACE(testing::PrintToString(arguments));
        ExpectRefused(scratch.Path(), arguments, row.line, before);
    }
}

// A temporary file that a killed run left beside an output is removed by the next run with that output,
// however the output's folder is written: with either separator.
TEST(BatchWindowsTest, StaleTemporaryFilesAreFoundWithEitherSeparator)
{
    ScratchDirectory scratch;
    scratch.Write("picture.png", PatternPng());
    std::filesystem::create_directory(Utf8Path(scratch.PathOf("out")));
    for (const char* out : {"out\\best.png", "out/best.png"}) {
        SCOPED_TRACE(out);
        scratch.Write("out/best.png.tmp-ab12cd", "left by a killed run");
        const Result result = RunBatch(scratch.Path(), {"picture.png", "--out", out, "--iterations", "20"});
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_NE(result.errors.find("removed out/best.png.tmp-ab12cd, an unfinished file"), std::string::npos)
            << result.errors;
        EXPECT_EQ(FilesIn(scratch.PathOf("out")), std::vector<std::string>{"best.png"});
    }
}

// Names in several scripts, in the folder, the picture and the outputs, given on the command line in
// UTF-8 (the program reads its wide command line) and written into the genome's JSON as UTF-8.
TEST(BatchWindowsTest, NamesOutsideAscii)
{
    ScratchDirectory scratch;
    const std::string folder =
        "d\xc3\xa9"
        "j\xc3\xa0"
        " \xce\xb1\xce\xb2 \xe6\x97\xa5\xe6\x9c\xac";  // "déjà αβ 日本"
    const std::string picture = folder +
                                "/p\xc3\xaf"
                                "c.png";  // "pïc.png"
    std::filesystem::create_directory(Utf8Path(scratch.Path()) / Utf8Path(folder));
    const test_support::Bytes png = PatternPng();
    {
        std::ofstream file(Utf8Path(scratch.Path()) / Utf8Path(picture), std::ios::binary);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::vector<std::string> arguments = {picture, "--seed", "4", "--iterations", "300", "--quiet"};
    const std::vector<std::string> outputs = EveryOutput(folder + "/");
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    const Result result = RunBatch(scratch.Path(), arguments);
    ASSERT_EQ(result.status, 0) << result.errors;
    ExpectEveryOutput(scratch.Path(), folder + "/", picture, 300);

    // Resumed from there into a folder of that name under --out-dir.
    const Result resumed = RunBatch(scratch.Path(), {picture, "--resume", folder + "/run.state", "--iterations", "100",
                                                     "--out-dir", folder + "/\xc3\xbc", "--quiet"});
    ASSERT_EQ(resumed.status, 0) << resumed.errors;
    EXPECT_EQ(FilesIn(scratch.Path() + "/" + folder + "/\xc3\xbc"), (std::vector<std::string>{"p\xc3\xaf"
                                                                                              "c.json",
                                                                                              "p\xc3\xaf"
                                                                                              "c.png"}));

    // A picture that is not there is named as given, in UTF-8.
    const Result missing = RunBatch(scratch.Path(), {folder + "/\xc3\xb8.png", "--quiet"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.errors, "velquin-batch: " + folder + "/\xc3\xb8.png: cannot open: No such file or directory\n");
}

}  // namespace
