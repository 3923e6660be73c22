// velquin-batch as a child process where things go wrong: names that are one file, values no run can
// use, counts past 32 bits, closed pipes, signals, full disks and kills.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/picture_files.h"
#include "batch/state_file.h"
#include "batch_child.h"
#include "state_format1.h"

namespace {

using namespace batch_test;
using namespace std::chrono_literals;
using test_support::CChildProcess;
using test_support::ChildLaunch;
using test_support::ScratchDirectory;

// No output may write over an input, the resumed state or another output, however its name is spelled;
// each is refused before anything runs, and nothing is written.
TEST(BatchFaultsTest, OutputsThatAreOneFileWithAnotherAreRefused)
{
    ScratchDirectory scratch;
    // PNG pictures, the format --out-dir writes.
    std::string reason;
    const std::unique_ptr<CPixelImage> pattern = ReadPicture(WritePicture(scratch, "pattern.bmp"), reason);
    ASSERT_TRUE(pattern) << reason;
    std::filesystem::create_directory(scratch.Path() + "/d");
    for (const char* name : {"/cat.png", "/d/cat.png"})
        ASSERT_TRUE(::WritePicture(scratch.Path() + name, *pattern, reason)) << reason;
    std::filesystem::create_symlink("cat.png", scratch.Path() + "/link.png");
    // A picture kept in a frames folder under a frame's name, and a link to it from outside.
    std::filesystem::create_directory(scratch.Path() + "/fr");
    std::filesystem::copy_file(scratch.Path() + "/cat.png", scratch.Path() + "/fr/frame-000000005.png");
    std::filesystem::create_symlink("fr/frame-000000005.png", scratch.Path() + "/framed.png");
    scratch.Write("file.txt", "x");
    ASSERT_EQ(mkfifo((scratch.Path() + "/fifo.csv").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch.Path() + "/p");
    ASSERT_EQ(mkfifo((scratch.Path() + "/p/cat.json").c_str(), 0600), 0);
    ASSERT_EQ(RunBatch(scratch.Path(), {"cat.png", "--iterations", "5", "--state", "run.state", "--quiet"}).status, 0);
    const std::string absolute = scratch.Path() + "/cat.png";
    struct Row {
        std::vector<std::string> arguments;
        const char* line;  // the start of the one error line
    };
    const Row rows[] = {
        // Over an input picture.
        {{"d/cat.png", "--out-dir", "d"}, "velquin-batch: d/cat.png: is also an input picture"},
        {{"cat.png", "--out-dir", "."}, "velquin-batch: ./cat.png: is also an input picture"},
        {{"cat.png", "--out", "./cat.png"}, "velquin-batch: ./cat.png: is also an input picture"},
        {{"cat.png", "--out", absolute}, "velquin-batch: /"},
        {{"cat.png", "--out", "link.png"}, "velquin-batch: link.png: is also an input picture"},
        {{"link.png", "--difference", "d/../cat.png"}, "velquin-batch: d/../cat.png: is also an input picture"},
        {{"cat.png", "--state", "./cat.png"}, "velquin-batch: ./cat.png: is also an input picture"},
        {{"cat.png", "--log", "cat.png"}, "velquin-batch: cat.png: is also an input picture"},
        {{"fr/frame-000000005.png", "--frames", "fr", "--frame-every", "5"},
         "velquin-batch: fr/frame-000000005.png: is in the --frames folder under a frame's name"},
        {{"framed.png", "--frames", "./fr/"}, "velquin-batch: framed.png: is in the --frames folder"},
        // Two outputs, or an output and the state being resumed, in one file.
        {{"cat.png", "--out", "a.png", "--difference", "a.png"},
         "velquin-batch: a.png: named by both --out and --difference"},
        {{"cat.png", "--genome", "g.json", "--log", "./g.json"},
         "velquin-batch: ./g.json: named by both --genome and --log"},
        {{"cat.png", "--genome", "g.json", "--state", "g.json"},
         "velquin-batch: g.json: named by both --genome and --state"},
        {{"cat.png", "--out-dir", ".", "--out", "x.png", "--log", "cat.json"},
         "velquin-batch: ./cat.json: named by both --log and --out-dir"},
        {{"cat.png", "--frames", "a.png", "--out", "a.png"}, "velquin-batch: a.png: named by both --out and --frames"},
        {{"cat.png", "--resume", "run.state", "--log", "run.state"},
         "velquin-batch: run.state: is the state being resumed"},
        // A device or a pipe, which a renamed file would replace.
        {{"cat.png", "--log", "fifo.csv"}, "velquin-batch: fifo.csv: is a device, a pipe or a socket"},
        {{"cat.png", "--out-dir", "p"}, "velquin-batch: p/cat.json: is a device, a pipe or a socket"},
        // A folder option naming a file.
        {{"cat.png", "--frames", "file.txt"}, "velquin-batch: file.txt: is a file; --frames names a folder"},
        {{"cat.png", "--out-dir", "file.txt"}, "velquin-batch: file.txt: is a file; --out-dir names a folder"},
    };
    const std::string picture = ReadWhole(absolute);
    const std::string state = ReadWhole(scratch.Path() + "/run.state");
    const std::vector<std::string> before = FilesIn(scratch.Path());
    for (const Row& row : rows) {
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"--iterations", "20", "--quiet"});
        SCOPED_TRACE(testing::PrintToString(arguments));
        ExpectRefused(scratch.Path(), arguments, row.line, before);
        EXPECT_TRUE(ReadWhole(absolute) == picture);
        EXPECT_TRUE(ReadWhole(scratch.Path() + "/fr/frame-000000005.png") == picture);
        EXPECT_TRUE(ReadWhole(scratch.Path() + "/run.state") == state);
    }
    // The state resumed and written back in place is the one file that may be both.
    EXPECT_EQ(RunBatch(scratch.Path(),
                       {"cat.png", "--resume", "run.state", "--state", "./run.state", "--iterations", "5", "--quiet"})
                  .status,
              0);
}

// Values no run can use are refused before anything is read or written, in a line a person can read: no
// NaN or infinity, no bound of a floating-point type, no working size beyond the score's range, no
// --scale rendering beyond what can be written, no picture beyond --max-pixels, no state from a FIFO.
TEST(BatchFaultsTest, UnusableValuesAreRefusedUpFront)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    ASSERT_EQ(mkfifo((scratch.Path() + "/fifo.state").c_str(), 0600), 0);
    struct Row {
        std::vector<std::string> arguments;
        const char* line;  // the whole error line
    };
    const Row rows[] = {
        {{"--seconds", "nan"}, "velquin-batch: --seconds: expected a finite number 0 or more, not nan"},
        {{"--seconds", "-1"}, "velquin-batch: --seconds: expected a number 0 or more, not -1"},
        {{"--seconds", "0x10"}, "velquin-batch: --seconds: expected a number 0 or more, not 0x10"},
        {{"--seconds", "1e999"}, "velquin-batch: --seconds: expected a finite number 0 or more, not 1e999"},
        {{"--error", "nan"}, "velquin-batch: --error: expected a finite number 0 or more, not nan"},
        {{"--error", "-5"}, "velquin-batch: --error: expected a number 0 or more, not -5"},
        {{"--checkpoint", "inf", "--state", "s.state"},
         "velquin-batch: --checkpoint: expected a finite number 0 or more, not inf"},
        {{"--scale", "65", "--out", "a.png"},
         "velquin-batch: --scale: 65 is out of range; expected a whole number from 1 to 64"},
        {{"--seed", "-1"},
         "velquin-batch: --seed: -1 is out of range; expected a whole number from 0 to 4,294,967,295"},
        {{"--seed", "0x10"}, "velquin-batch: --seed: expected a whole number from 0 to 4,294,967,295, not 0x10"},
        {{"--circles", "99999999999999999999"},
         "velquin-batch: --circles: 99999999999999999999 is out of range; expected a whole number from 1 to 4,000,000"},
        {{"--stall", "99999999999999999999"},
         "velquin-batch: --stall: 99999999999999999999 is out of range; expected a whole number from 0 to "
         "9,223,372,036,854,775,807"},
        {{"--size", "8000x8000"},
         "velquin-batch: picture.bmp: a working size of 8000 x 8000 (64,000,000 pixels) is beyond the range of the "
         "score; at most 17,087,444 pixels, such as 4133 x 4133"},
        {{"--size", "2000x2000", "--scale", "64", "--out", "big.png", "--state", "s.state"},
         "velquin-batch: big.png: --scale 64 renders 128000 x 128000 pixels; at most 715,827,882 pixels can be "
         "written (a smaller --scale or working size)"},
        {{"--max-pixels", "1535"},
         "velquin-batch: picture.bmp: 48 x 32 pixels is more than the limit of 1535 (--max-pixels raises it)"},
        {{"--resume", "fifo.state"}, "velquin-batch: fifo.state: not a regular file"},
    };
    const std::vector<std::string> before = FilesIn(scratch.Path());
    for (const Row& row : rows) {
        std::vector<std::string> arguments = {"picture.bmp", "--iterations", "3", "--quiet"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Result result = RunBatch(scratch.Path(), arguments, 30s);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, std::string(row.line) + "\n");
        EXPECT_EQ(FilesIn(scratch.Path()), before);
    }
    // At the limit, the picture is read.
    EXPECT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--iterations", "3", "--quiet", "--max-pixels", "1536"}).status,
              0);
}

// A --scale rendering that fits the size check but not the memory the process may use: that output
// fails with its reason, the others are written. The sanitizers' shadow memory needs terabytes of
// address space, so there the limit cannot be set.
TEST(BatchFaultsTest, ScaledRenderingWithoutMemoryFailsAlone)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not work under the address sanitizer";
#endif
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    launch.arguments = {"picture.bmp", "--method",     "evolve",  "--size", "1000x1000", "--scale",
                        "20",          "--iterations", "3",       "--out",  "big.png",   "--genome",
                        "g.json",      "--state",      "s.state", "--quiet"};
    launch.folder = scratch.Path();
    launch.addressSpaceLimit = uint64_t{1} << 30;  // each 20000 x 20000 picture takes 1.2 GB
    CChildProcess child(launch);
    EXPECT_EQ(child.WaitForExit(kTimeout), 1) << child.EndDescription() << child.Errors();
    EXPECT_EQ(
        child.Errors().rfind("velquin-batch: big.png: not enough memory for 20000 x 20000 pixels (--scale 20)\n", 0),
        0u)
        << child.Errors();
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "/big.png"));
    EXPECT_EQ(ReadState(scratch.Path() + "/s.state").iteration, 3);
    EXPECT_FALSE(nlohmann::json::parse(ReadWhole(scratch.Path() + "/g.json"))["circles"].empty());
}

// A run continued past 2^31 iterations, from a state of format 1 that earlier versions wrote: its counts
// go on in 64 bits in the frames' names, the log and the genome, where the engine's counter wraps.
TEST(BatchFaultsTest, CountsGoOnPastThirtyTwoBits)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--method", "evolve", "--seed", "8", "--iterations", "200",
                                        "--state", "a.state", "--quiet"})
                  .status,
              0);
    const BatchState state = ReadState(scratch.Path() + "/a.state");
    // The same state, its counts moved to just below 2^31: the iterations themselves do not depend on them.
    const int64_t count = (int64_t{1} << 31) - 20;
    scratch.Write("old.state",
                  test_support::EncodeStateFormat1(state, static_cast<uint32_t>(count - 200 + state.bestIteration),
                                                   static_cast<uint32_t>(count)));
    const Result result =
        RunBatch(scratch.Path(), {"picture.bmp", "--resume", "old.state", "--iterations", "400", "--frames", "frames",
                                  "--log", "run.csv", "--genome", "g.json", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const nlohmann::json genome = nlohmann::json::parse(ReadWhole(scratch.Path() + "/g.json"));
    EXPECT_EQ(genome["iteration"].get<int64_t>(), count + 400);

    std::istringstream log(ReadWhole(scratch.Path() + "/run.csv"));
    std::string line;
    std::getline(log, line);
    std::vector<std::string> expectedFrames;
    while (std::getline(log, line)) {
        long long iteration = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld,", &iteration), 1) << line;
        EXPECT_GT(iteration, count) << line;
        EXPECT_LE(iteration, count + 400) << line;
        expectedFrames.push_back("frames/frame-" + std::to_string(iteration) + ".png");
    }
    ASSERT_FALSE(expectedFrames.empty());
    std::vector<std::string> frames;
    for (const std::string& file : FilesIn(scratch.Path()))
        if (file.rfind("frames/", 0) == 0)
            frames.push_back(file);
    EXPECT_EQ(frames, expectedFrames);
}

// Runs a shell command line in folder; "$0" in it is the program under test.
Result RunShell(const std::string& folder, const std::string& command)
{
    ChildLaunch launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", command, VELQUIN_BATCH_EXECUTABLE};
    launch.folder = folder;
    CChildProcess child(launch);
    Result result;
    result.status = child.WaitForExit(kTimeout);
    result.errors = child.Errors();
    result.output = child.Output();
    return result;
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : FilesIn(folder))
        if (name.find(".tmp-") != std::string::npos)
            found.push_back(name);
    return found;
}

// A reader that has seen enough closes the pipe; the run goes on, unreported, and writes its outputs. The
// plain progress line after five seconds is the first write into the closed pipe.
TEST(BatchFaultsTest, ClosedPipeOnlyEndsTheReport)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    const Result result = RunShell(scratch.Path(),
                                   "{ \"$0\" picture.bmp --seconds 5.5 --seed 2 --out a.png "
                                   "--state s.state; echo $? > status; } 2>&1 | head -c1 > /dev/null");
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(ReadWhole(scratch.Path() + "/status"), "0\n");
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "/a.png"));
    EXPECT_GT(ReadState(scratch.Path() + "/s.state").iteration, 0);
}

// A second interrupt while the outputs are written ends the process at once, but the state is already
// written and the file being written is removed. A temporary file that a killed run left is removed by
// the next run with that output, which names it; another program's file of a similar name is kept.
TEST(BatchFaultsTest, TemporaryFilesNeverOutliveTheRun)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    // With --state, and without: then the state to continue from is kept under the output's name.
    for (const char* state : {"s.state", "big.state"}) {
        SCOPED_TRACE(state);
        ChildLaunch launch;
        launch.program = VELQUIN_BATCH_EXECUTABLE;
        // A 4096 x 4096 rendering takes long enough to write for the second signal to come during it.
        launch.arguments = {"picture.bmp", "--seed", "6",       "--size",   "256x256", "--scale",
                            "16",          "--out",  "big.png", "--genome", "g.json"};
        if (std::string(state) == "s.state")
            launch.arguments.insert(launch.arguments.end(), {"--state", "s.state"});
        launch.folder = scratch.Path();
        CChildProcess child(launch);
        ASSERT_TRUE(child.Started());
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        WaitForErrors(child, "working size");
        std::this_thread::sleep_for(100ms);
        kill(child.Pid(), SIGINT);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : TemporaryFilesIn(scratch.Path()))
                writing = writing || name.rfind("big.png.tmp-", 0) == 0;
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(writing);
        kill(child.Pid(), SIGINT);
        EXPECT_EQ(child.WaitForExit(kTimeout), std::nullopt);
        EXPECT_EQ(child.EndDescription().rfind("signal " + std::to_string(SIGINT) + " ", 0), 0u)
            << child.EndDescription();
        EXPECT_EQ(TemporaryFilesIn(scratch.Path()), std::vector<std::string>{});
        EXPECT_GT(ReadState(scratch.Path() + "/" + state).iteration, 0);
        EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "/big.png"));
    }

    // What a SIGKILL during writes leaves behind.
    std::filesystem::create_directory(scratch.Path() + "/frames");
    scratch.Write("out.png.tmp-Ab12Cd", "half a picture");
    scratch.Write("frames/frame-000000007.png.tmp-Xy34Zw", "half a frame");
    scratch.Write("notes.txt.tmp-Ab12Cd", "not ours");
    const Result next = RunBatch(
        scratch.Path(), {"picture.bmp", "--iterations", "30", "--out", "out.png", "--frames", "frames", "--seed", "1"});
    ASSERT_EQ(next.status, 0) << next.errors;
    EXPECT_NE(next.errors.find("velquin-batch: removed ./out.png.tmp-Ab12Cd, an unfinished file of an earlier run"),
              std::string::npos)
        << next.errors;
    EXPECT_NE(next.errors.find("velquin-batch: removed frames/frame-000000007.png.tmp-Xy34Zw"), std::string::npos)
        << next.errors;
    EXPECT_EQ(TemporaryFilesIn(scratch.Path()), std::vector<std::string>{"notes.txt.tmp-Ab12Cd"});
}

// Checks that a run stopped by a failing output wrote all the others, complete.
void ExpectTheOtherOutputs(const std::string& folder)
{
    std::string reason;
    EXPECT_TRUE(ReadPicture(folder + "/a.png", reason)) << reason;
    EXPECT_FALSE(nlohmann::json::parse(ReadWhole(folder + "/g.json"))["circles"].empty());
    EXPECT_EQ(TemporaryFilesIn(folder), std::vector<std::string>{});
}

// A checkpoint that cannot be written (here a file-size limit smaller than a state) stops the run with
// status 1 and names the file; every other output is still written.
TEST(BatchFaultsTest, FailedCheckpointStillWritesTheOtherOutputs)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    const Result result = RunShell(scratch.Path(),
                                   "exec prlimit --fsize=40000 \"$0\" picture.bmp --method evolve --seed 4 --quiet "
                                   "--checkpoint 0.05 --state s.state --out a.png --genome g.json "
                                   "--log run.csv --difference d.ppm");
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_EQ(result.errors.rfind("velquin-batch: s.state: cannot write: File too large", 0), 0u) << result.errors;
    ExpectTheOtherOutputs(scratch.Path());
    EXPECT_FALSE(ReadLog(scratch.Path() + "/run.csv").empty());
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "/d.ppm"));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() + "/s.state"));
}

// A small file system of its own, where the test may mount one (as root); unmounted when done.
class CSmallDisk {
public:
    explicit CSmallDisk(const std::string& path) : path(path)
    {
        std::filesystem::create_directory(path);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") == 0;
        error = errno;
    }
    ~CSmallDisk()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted; }
    int Error() const { return error; }

private:
    std::string path;
    bool mounted = false;
    int error = 0;
};

// --frames fills its disk: the run stops with status 1 naming the frame, and the state, the rendering
// and the genome, on another disk, are still written.
TEST(BatchFaultsTest, FullFramesDiskStillWritesTheOtherOutputs)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    CSmallDisk disk(scratch.Path() + "/disk");
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(disk.Error());
    const Result result =
        RunBatch(scratch.Path(), {"picture.bmp", "--seed", "4", "--quiet", "--iterations", "100000", "--frames",
                                  "disk/frames", "--state", "s.state", "--out", "a.png", "--genome", "g.json"});
    EXPECT_EQ(result.status, 1) << result.errors;
    EXPECT_EQ(result.errors.rfind("velquin-batch: disk/frames/frame-", 0), 0u) << result.errors;
    EXPECT_NE(result.errors.find("No space left on device"), std::string::npos) << result.errors;
    ExpectTheOtherOutputs(scratch.Path());
    EXPECT_LT(ReadState(scratch.Path() + "/s.state").iteration, 100000);
}

// The log is written with the state at every checkpoint, so a run killed outright and resumed keeps the
// log of a run that was never stopped.
TEST(BatchFaultsTest, LogSurvivesAKillWithTheState)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    launch.arguments = {"picture.bmp", "--method", "evolve",       "--seed", "12",    "--quiet",
                        "--state",     "s.state",  "--checkpoint", "0.02",   "--log", "run.csv"};
    launch.folder = scratch.Path();
    CChildProcess child(launch);
    ASSERT_TRUE(child.Started());
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for (;;) {
        BatchState state;
        std::string reason;
        if (ReadStateFile(scratch.Path() + "/s.state", state, reason) && state.evolution.iteration >= 1000)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(2ms);
    }
    kill(child.Pid(), SIGKILL);
    child.WaitForExit(kTimeout);

    const int32_t killedAt = ReadState(scratch.Path() + "/s.state").evolution.iteration;
    ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--resume", "s.state", "--state", "s.state", "--log", "run.csv",
                                        "--iterations", "500", "--quiet"})
                  .status,
              0);
    ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--method", "evolve", "--seed", "12", "--iterations",
                                        std::to_string(killedAt + 500), "--log", "whole.csv", "--quiet"})
                  .status,
              0);
    const std::vector<LogLine> resumed = ReadLog(scratch.Path() + "/run.csv");
    const std::vector<LogLine> whole = ReadLog(scratch.Path() + "/whole.csv");
    ASSERT_EQ(resumed.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(resumed[i].iteration, whole[i].iteration);
        EXPECT_EQ(resumed[i].score, whole[i].score);
    }
}

}  // namespace
