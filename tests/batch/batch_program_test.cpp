// velquin-batch run as a child process, checked against the engine driven directly in this process.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/picture_files.h"
#include "batch/state_file.h"
#include "batch_child.h"
#include "capture/bitmap_capture.h"
#include "evolution/evolution_loop.h"
#include "evolution/evolution_snapshot.h"
#include "evolution/fit_circles.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "evolution/genome_text.h"
#include "evolution/random_source.h"
#include "image_processor/image_processor.h"
#include "support/child_process.h"
#include "support/picture_files.h"
#include "support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using namespace batch_test;
using test_support::CChildProcess;
using test_support::ChildLaunch;
using test_support::ScratchDirectory;

// Never stops on its own; counts iterations for the caller.
class CCountingHost : public CEvolutionHostInterface {
public:
    // The count is the number of times StopRequested will answer no, so it bounds the engine run
    // as --iterations bounds the program's.
    explicit CCountingHost(int64_t iterations) : remaining(iterations) {}
    void ShowNewBest() override {}
    void ShowStatus() override {}
    // Answers from the value before the decrement: a host made with 2 sees 2, 1 and 0, so it
    // answers false, false, true. A count of 0 stops at the first question. The expected iteration
    // counts hold only while the engine asks once per iteration.
    bool StopRequested() override { return remaining-- <= 0; }

private:
    // Goes below zero if the host is asked again after it has said stop; being signed, it then
    // keeps answering stop.
    int64_t remaining;
};

// The engine on the picture as the demo prepares it (captured, halved with Resize), started as the demo
// starts it: the state after iterations from seed.
EvolutionSnapshot EngineRun(const std::string& picturePath, uint32_t seed, int64_t iterations)
{
    // This path goes through the capture class, as the demo's does, while the child reads the file
    // with its own reader, so equal results also show that both deliver the same pixels.
    CBitmapCapture capture(picturePath.c_str(), nullptr);
    // EXPECT rather than ASSERT here, because a fatal assertion can only be used in a function
    // that returns void and this one returns the snapshot. After a failure the function therefore
    // runs on.
    EXPECT_TRUE(capture.Open());
    CPixelImage picture(capture.GetWidth(), capture.GetHeight(), Rgb, false);
    CPixelImage* destinations[] = {&picture};
    EXPECT_TRUE(capture.CaptureImage(destinations));
    // Integer halving: the 48 x 32 test picture gives a 24 x 16 target, and an odd side would lose
    // its last half pixel.
    CPixelImage target(picture.width / 2, picture.height / 2, Rgb, false);
    CPixelImage rendering(target.width, target.height, Rgb, false);
    ImageProcessor::Resize(&picture, &target, nullptr, true);
    // The engine keeps its state outside this function, so an earlier run in this test process
    // would carry over without the reset. Seeding and copying the best genome into the candidate
    // must both come before RunEvolution; leaving out any of the three would make the result
    // depend on which test ran before.
    ResetEvolutionState();
    SeedRandom(seed);
    candidate = bestGenome;
    CCountingHost host(iterations);
    RunEvolution(target, rendering, host);
    return TakeEvolutionSnapshot();
}

// Runs the program and the engine separately from one seed and compares the state file, the genome
// listing and the rendered picture. Any change in the order or number of random draws on either
// side shows up here.
TEST(BatchProgramTest, SameRunAsTheEngineFromTheSameSeed)
{
    ScratchDirectory scratch;
    const std::string picture = WritePicture(scratch, "picture.bmp");
    // The method is given because a run without --method uses the fit. The genome file's ending
    // picks its format: .txt gives the listing compared below, .json the form that other tests
    // parse.
    const Result result =
        RunBatch(scratch.Path(), {"picture.bmp", "--method", "evolve", "--seed", "4242", "--iterations", "1500",
                                  "--state", "run.state", "--genome", "best.txt", "--out", "best.png", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");

    const EvolutionSnapshot expected = EngineRun(picture, 4242, 1500);
    // Two runs that made no iterations could agree without showing anything, so the engine must
    // have moved before the states are compared.
    ASSERT_GT(expected.iteration, 0);
    const BatchState state = ReadState(scratch.Path() + "/run.state");
    EXPECT_EQ(state.width, 24u);
    EXPECT_EQ(state.height, 16u);
    EXPECT_EQ(state.seed, 4242u);
    EXPECT_EQ(state.evolution.iteration, 1500);
    EXPECT_EQ(state.evolution.bestScore, expected.bestScore);
    // Compares the whole snapshot, so a difference outside the iteration and score above fails
    // too. EXPECT_TRUE only reports false; the separate checks before it are the ones that show
    // numbers.
    EXPECT_TRUE(state.evolution == expected);

    std::string listing;
    FormatGenomeListing(expected.bestGenome, listing);
    EXPECT_EQ(ReadWhole(scratch.Path() + "/best.txt"), listing);

    // The PNG holds the best genome's rendering on the working target.
    CPixelImage target(24, 16, Rgb, false);
    // The target is made again from the BMP file, since EngineRun keeps its own to itself. Resize
    // has to be called with the same arguments as there, or the score below would be taken against
    // other pixels.
    CPixelImage source;
    ASSERT_TRUE(source.LoadBmp(picture.c_str()));
    ImageProcessor::Resize(&source, &target, nullptr, true);
    CPixelImage rendering(24, 16, Rgb, false);
    // This call does two jobs: it checks the score, and it fills rendering, which the PNG's pixels
    // are compared with further down. It has to stay ahead of that comparison.
    EXPECT_EQ(ScoreGenome(expected.bestGenome, target, rendering), expected.bestScore);
    std::string reason;
    const std::unique_ptr<CPixelImage> written = ReadPicture(scratch.Path() + "/best.png", reason);
    ASSERT_TRUE(written) << reason;
    EXPECT_EQ(test_support::PixelsOf(*written), test_support::PixelsOf(rendering));
}

// The default working size's bound leaves the demo's picture at the demo's own halving.
TEST(BatchProgramTest, TheDemoPictureGivesTheDemosRun)
{
    // The picture's halves are 256 x 256, exactly at the default bound of 256 on the longer side,
    // so no further shrinking sets the program apart from EngineRun's plain halving.
    ScratchDirectory scratch;
    const std::string picture = std::string(VELQUIN_DATA_DIR) + "/tralo_color.bmp";
    const Result result = RunBatch(scratch.Path(), {picture, "--method", "evolve", "--seed", "7", "--iterations", "300",
                                                    "--state", "run.state", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const BatchState state = ReadState(scratch.Path() + "/run.state");
    EXPECT_EQ(state.width, 256u);
    EXPECT_EQ(state.height, 256u);
    EXPECT_TRUE(state.evolution == EngineRun(picture, 7, 300));
}

// --threads sets the evaluation's threads over VELQUIN_THREADS, and the fitting method's; the workers, once
// started, stay until the process ends, so the most threads seen while it runs are the count.
TEST(BatchProgramTest, ThreadsOptionSetsTheEvaluationThreads)
{
    ScratchDirectory scratch;
    const std::string picture = std::string(VELQUIN_DATA_DIR) + "/tralo_color.bmp";
    // Iteration counts differ by method and must keep the child alive long enough to be sampled
    // while its workers exist. A count of 1 means the main thread alone, 3 the main thread and two
    // workers.
    for (const auto& [method, iterations, threads] : {std::tuple{"evolve", "3000", 1}, std::tuple{"evolve", "3000", 3},
                                                      std::tuple{"fit", "200", 1}, std::tuple{"fit", "200", 3}}) {
        SCOPED_TRACE(std::string(method) + " on " + std::to_string(threads));
        ChildLaunch launch;
        launch.program = VELQUIN_BATCH_EXECUTABLE;
        launch.arguments = {
            picture, "--method", method, "--iterations", iterations, "--threads", std::to_string(threads), "--quiet"};
        launch.folder = scratch.Path();
        // The variable asks for 5 threads, a count no row uses, so a run that followed it instead
        // of --threads would give a figure that fails in all rows.
        launch.setVariables = {{"VELQUIN_THREADS", "5"}};
        CChildProcess child(launch);
        ASSERT_TRUE(child.Started());
        // On Linux this folder has one entry for each thread of the process, the main thread
        // included, so counting entries counts threads.
        const std::string tasks = "/proc/" + std::to_string(child.Pid()) + "/task";
        size_t most = 0;
        std::optional<int> status;
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        // WaitForExit doubles as the sampling pause: it returns empty after 5 ms if the child is
        // still running. It is also empty for a child ended by a signal, which is why the
        // description is checked as well; otherwise such a child would keep the loop going until
        // the deadline.
        while (!(status = child.WaitForExit(5ms)) && child.EndDescription() == "running" &&
               std::chrono::steady_clock::now() < deadline) {
            // The child may end between the wait and the listing, and its folder then disappears.
            // The error_code forms end the count in that case, where the plain ones would throw. A
            // short count does no harm, as only the largest is kept.
            std::error_code error;
            size_t count = 0;
            for (auto it = std::filesystem::directory_iterator(tasks, error); !error && it != std::filesystem::end(it);
                 it.increment(error))
                ++count;
            most = std::max(most, count);
        }
        // An empty status, from a timeout or a signal, is unequal to 0 and fails here too.
        ASSERT_EQ(status, 0) << child.Errors();
        EXPECT_EQ(most, static_cast<size_t>(threads));
    }
}

// The fitting method's outputs are its circles, the reference evaluation's rendering of them and its score;
// the same circles as in the state.
TEST(BatchProgramTest, FitOutputsAreTheReferenceOfItsCircles)
{
    // Checks the fit's outputs against each other by way of the circles: state against JSON, state
    // against listing, then the circles drawn again by the reference evaluation against the score,
    // the error and the PNG.
    ScratchDirectory scratch;
    const std::string picture = WritePicture(scratch, "picture.bmp");
    const Result result =
        RunBatch(scratch.Path(), {"picture.bmp", "--seed", "31", "--iterations", "400", "--circles", "40", "--state",
                                  "run.state", "--genome", "best.json", "--out", "best.png", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // The same run again (a run is repeatable), for the listing.
    ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--seed", "31", "--iterations", "400", "--circles", "40",
                                        "--genome", "best.txt", "--quiet"})
                  .status,
              0);
    const BatchState state = ReadState(scratch.Path() + "/run.state");
    EXPECT_EQ(state.method, BatchMethod::Fit);
    // The count is read from the state itself, not from its evolution part, which the evolve tests
    // look at.
    EXPECT_EQ(state.iteration, 400);
    EXPECT_EQ(state.fit.circleLimit, 40u);
    // The 400 iterations are enough to reach the bound of 40. ASSERT is needed because the loop
    // below indexes 40 entries in the state and in the JSON array.
    ASSERT_EQ(state.fit.circles.size(), 40u);

    const nlohmann::json genome = nlohmann::json::parse(ReadWhole(scratch.Path() + "/best.json"));
    ASSERT_EQ(genome["circles"].size(), 40u);
    // Zeroed first because the genome has room for 150 circles and only 40 are filled. The
    // comparison with the PNG relies on the 110 zero entries adding nothing to the rendering.
    Genome circles = {};
    for (size_t i = 0; i < 40; ++i) {
        const nlohmann::json& entry = genome["circles"][i];
        // The values are assigned by position, so their order has to follow the order of the
        // fields in Circle; two swapped colours would compile and fail only at the comparison
        // below.
        circles.circles[i] = {entry["x"].get<int32_t>(),      entry["y"].get<int32_t>(),
                              entry["radius"].get<int32_t>(), entry["red"].get<int32_t>(),
                              entry["green"].get<int32_t>(),  entry["blue"].get<int32_t>()};
        EXPECT_EQ(std::memcmp(&circles.circles[i], &state.fit.circles[i], sizeof(Circle)), 0) << i;
    }
    std::string listing;
    FormatCircleListing(state.fit.circles.data(), state.fit.circles.size(), listing);
    EXPECT_EQ(ReadWhole(scratch.Path() + "/best.txt"), listing);

    CPixelImage target(24, 16, Rgb, false);
    CPixelImage source;
    ASSERT_TRUE(source.LoadBmp(picture.c_str()));
    ImageProcessor::Resize(&source, &target, nullptr, true);
    CPixelImage rendering(24, 16, Rgb, false);
    // A fit's best score is the squared error it lowers, over the three channels.
    ScoreCandidateReference(circles, target, rendering);
    // The score returned by the reference call is dropped; what counts is the rendering it filled.
    // The error is then summed from the pixels, independently of any running total the fit kept.
    EXPECT_EQ(SquaredChannelError(rendering, target), genome["bestScore"].get<int64_t>());
    // The error is the root of the mean squared difference over 3 x 24 x 16 = 1152 channel values:
    // a squared error of 28,800 would be 25 per value, an error of 5.
    EXPECT_NEAR(genome["error"].get<double>(),
                std::sqrt(static_cast<double>(SquaredChannelError(rendering, target)) / (3 * 24 * 16)), 1e-9);
    std::string reason;
    const std::unique_ptr<CPixelImage> written = ReadPicture(scratch.Path() + "/best.png", reason);
    ASSERT_TRUE(written) << reason;
    EXPECT_EQ(test_support::PixelsOf(*written), test_support::PixelsOf(rendering));
}

// The size is read back from the state file, where the program records what it worked on.
TEST(BatchProgramTest, WorkingSizeRules)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "wide.bmp", 60, 24);
    // Halved, its longer side would be 257, 1 past the default's bound; 514 x 100 halves to 257 x 50.
    WritePicture(scratch, "large.bmp", 600, 514);
    WritePicture(scratch, "edge.bmp", 512, 200);
    struct Row {
        std::vector<std::string> arguments;
        uint32_t width;
        uint32_t height;
    };
    // For wide.bmp, 60 x 24, the default halves, --size takes the sides as given whatever their
    // ratio, and --max-side sets the longer side and keeps the ratio: 20 gives 20 x 8, and 90
    // enlarges to 90 x 36. For large.bmp, 600 x 514, the halves of 300 x 257 pass 256, so the
    // longer side becomes 256 and the other 514 x 256 / 600 = 219.3, kept as 219.
    const Row rows[] = {
        {{"wide.bmp"}, 30, 12},
        {{"wide.bmp", "--size", "17x9"}, 17, 9},
        {{"wide.bmp", "--max-side", "20"}, 20, 8},
        {{"wide.bmp", "--max-side", "90"}, 90, 36},
        {{"large.bmp"}, 256, 219},
        {{"large.bmp", "--max-side", "300"}, 300, 257},
        {{"edge.bmp"}, 256, 100},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments = row.arguments;
        for (const char* argument : {"--iterations", "3", "--state", "s.state", "--quiet"})
            arguments.push_back(argument);
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const Result result = RunBatch(scratch.Path(), arguments);
        // Must stop the test on failure: s.state is shared by the rows, so reading on would find
        // the state of the row before.
        ASSERT_EQ(result.status, 0) << result.errors;
        const BatchState state = ReadState(scratch.Path() + "/s.state");
        EXPECT_EQ(state.width, row.width);
        EXPECT_EQ(state.height, row.height);
    }
}

// Runs first iterations, then more from the state, and one run of as many, with the method's arguments.
void CheckResumeAgainstOneRun(const std::vector<std::string>& method, int first, int more)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    const std::vector<std::string> common = {"picture.bmp", "--quiet"};
    // The flag adds the method's arguments to runs that start from nothing. Resumed runs go
    // without them, so the method and the circle bound have to come from the state file. The flag
    // hides the outer count of the same name inside the lambda.
    auto run = [&](std::vector<std::string> arguments, bool first = false) {
        arguments.insert(arguments.begin(), common.begin(), common.end());
        if (first)
            arguments.insert(arguments.end(), method.begin(), method.end());
        const Result result = RunBatch(scratch.Path(), arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
    };
    const std::string firstCount = std::to_string(first);
    const std::string moreCount = std::to_string(more);
    run({"--seed", "7", "--iterations", firstCount, "--state", "first.state", "--log", "resumed.csv"}, true);
    // No --seed here, as it is refused together with --resume. The log has the same name as the
    // first run's, which lets the program carry that log on.
    run({"--resume", "first.state", "--iterations", moreCount, "--state", "resumed.state", "--log", "resumed.csv"});
    run({"--seed", "7", "--iterations", std::to_string(first + more), "--state", "whole.state", "--log", "whole.csv"},
        true);
    const std::string resumed = ReadWhole(scratch.Path() + "/resumed.state");
    // Each argument list is either empty, meaning the default fit, or starts with an option and
    // its value, so index 1 exists whenever the list is not empty. For --circles 12 it holds the
    // number, which also means a fit.
    const bool evolve = !method.empty() && method[1] == "evolve";
    EXPECT_EQ(ReadState(scratch.Path() + "/resumed.state").method, evolve ? BatchMethod::Evolve : BatchMethod::Fit);
    if (evolve) {
        // An evolution's state has one fixed size. A fit's state carries a list of circles whose
        // length varies, so no size is expected of it.
        EXPECT_EQ(resumed.size(), EncodedStateSize());
    }
    // Equality byte for byte means the state may hold nothing that differs between runs of the
    // same work, such as elapsed time. Adding such a field to the format would break this test and
    // the signal test below.
    EXPECT_TRUE(resumed == ReadWhole(scratch.Path() + "/whole.state"));
    // Shows that the resumed run went on: a program that merely copied the state it was given
    // would fail here.
    EXPECT_FALSE(resumed == ReadWhole(scratch.Path() + "/first.state"));
    // The resumed run's log goes on from the first one's: the same new bests as the whole run's, only the
    // seconds differ, and they never go back.
    const std::vector<LogLine> resumedLog = ReadLog(scratch.Path() + "/resumed.csv");
    const std::vector<LogLine> wholeLog = ReadLog(scratch.Path() + "/whole.csv");
    // Fatal, because the loop below indexes both logs up to the length of the whole run's.
    ASSERT_EQ(resumedLog.size(), wholeLog.size());
    ASSERT_GT(wholeLog.size(), 5u);
    // At least one new best has to fall after the point of resuming; otherwise the logs could
    // match without the second run having added a line.
    EXPECT_GT(wholeLog.back().iteration, first);
    for (size_t i = 0; i < wholeLog.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(resumedLog[i].iteration, wholeLog[i].iteration);
        EXPECT_EQ(resumedLog[i].score, wholeLog[i].score);
        if (i > 0) {
            // The resumed run has to count its seconds on from those already logged. A clock
            // started again at zero would drop at the first line after the join.
            EXPECT_GE(resumedLog[i].seconds, resumedLog[i - 1].seconds);
        }
    }
    // A state resumed in place and written back over itself.
    run({"--resume", "first.state", "--iterations", moreCount, "--state", "first.state"});
    EXPECT_TRUE(ReadWhole(scratch.Path() + "/first.state") == ReadWhole(scratch.Path() + "/whole.state"));
}

// For each method: N iterations, then M more from the state, give the state of one run of N + M.
TEST(BatchProgramTest, ResumeGivesTheStateOfOneLongerRun)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        int first;
        int more;
    };
    // In the last row the bound is small and the counts are shorter, so that new bests are still
    // found after iteration 40, as the check on the last log line demands.
    const Row rows[] = {
        {"evolve", {"--method", "evolve"}, 700, 500},
        {"fit", {}, 700, 500},
        // The refits of 12 circles on 24 x 16 pixels find nothing better within a few hundred steps.
        {"fit refitting 12 circles", {"--circles", "12"}, 40, 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CheckResumeAgainstOneRun(row.arguments, row.first, row.more);
    }
}

// Each row starts an unbounded run, stops it by signal at a random moment, then repeats the work
// with bounded runs. The stop may fall anywhere, but the state it leaves must be one that a run
// could have reached by count.
TEST(BatchProgramTest, SignalEndsTheRunWithItsStateWritten)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    std::random_device device;
    std::mt19937 random(device());
    struct Row {
        int signal;
        const char* method;
    };
    for (const Row& row : {Row{SIGINT, "evolve"}, Row{SIGTERM, "evolve"}, Row{SIGHUP, "evolve"}, Row{SIGTERM, "fit"}}) {
        const int signal = row.signal;
        // The delay is drawn anew in every test run, both ends included, so different stopping
        // points are tried over time. The trace below carries the value, which is the way to learn
        // it from a failure.
        const int delayMs = std::uniform_int_distribution<int>(0, 400)(random);
        SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delayMs) + " ms, --method " +
                     row.method);
        // The rows share this name. A file left by the row before would end the wait for the first
        // checkpoint at once, and the signal could come before any iteration.
        std::filesystem::remove(scratch.Path() + "/stopped.state");
        ChildLaunch launch;
        launch.program = VELQUIN_BATCH_EXECUTABLE;
        // No --quiet, since the test waits for the opening lines on the error stream, and no
        // bound, so the signal is what ends the run. Checkpoints come every 0.02 seconds to make
        // many replacements happen while the file is being read.
        launch.arguments = {"picture.bmp",   "--method",     row.method, "--seed", "99",         "--state",
                            "stopped.state", "--checkpoint", "0.02",     "--out",  "stopped.png"};
        launch.folder = scratch.Path();
        CChildProcess child(launch);
        ASSERT_TRUE(child.Started());
        // The first line comes once the picture is read and the run is about to start.
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        ASSERT_TRUE(WaitForErrors(child, "working size")) << child.Errors();
        // The first checkpoint shows that iterations are being made: a state of none cannot be compared
        // with a bounded run, since --iterations 0 means no bound.
        while (!std::filesystem::exists(scratch.Path() + "/stopped.state") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Meanwhile the checkpoints replace the state file whole: whenever it is there, it is complete.
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        // Reads the state over and over while the child replaces it. A writer that truncated and
        // refilled the file in place would sooner or later be caught here with a partial state.
        while (std::chrono::steady_clock::now() < stopAt) {
            BatchState checkpoint;
            std::string reason;
            if (std::filesystem::exists(scratch.Path() + "/stopped.state")) {
                EXPECT_TRUE(ReadStateFile(scratch.Path() + "/stopped.state", checkpoint, reason)) << reason;
            }
            std::this_thread::sleep_for(1ms);
        }
        kill(child.Pid(), signal);
        // The program handles the signal and exits by itself with 128 plus its number: 130 for
        // SIGINT, 143 for SIGTERM, 129 for SIGHUP. Death by the signal would give an empty status
        // instead and fail.
        EXPECT_EQ(child.WaitForExit(kTimeout), 128 + signal) << child.EndDescription() << child.Errors();
        EXPECT_NE(child.Errors().find("interrupted: iteration "), std::string::npos) << child.Errors();
        EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "/stopped.png"));

        // The state at the stop is that of a run of as many iterations, and continues like one.
        const BatchState stopped = ReadState(scratch.Path() + "/stopped.state");
        // The count is known only now, from the file; it becomes the bound of the run that repeats
        // the same work.
        const int64_t iterations = stopped.iteration;
        ASSERT_GT(iterations, 0);
        ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--method", row.method, "--seed", "99", "--iterations",
                                            std::to_string(iterations), "--state", "same.state", "--quiet"})
                      .status,
                  0);
        EXPECT_TRUE(ReadWhole(scratch.Path() + "/stopped.state") == ReadWhole(scratch.Path() + "/same.state"));
        // Continues the interrupted state by 300 and compares it with an uninterrupted run to
        // iterations + 300, so the state has to be complete enough to go on from and not merely
        // equal in what it shows.
        ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--resume", "stopped.state", "--iterations", "300",
                                            "--state", "continued.state", "--quiet"})
                      .status,
                  0);
        ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--method", row.method, "--seed", "99", "--iterations",
                                            std::to_string(iterations + 300), "--state", "longer.state", "--quiet"})
                      .status,
                  0);
        EXPECT_TRUE(ReadWhole(scratch.Path() + "/continued.state") == ReadWhole(scratch.Path() + "/longer.state"));
    }
}

TEST(BatchProgramTest, BadInputsNameTheFileAndWriteNothing)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    // Differs from picture.bmp in height only, 30 rows against 32. Its state is made at 24 x 16
    // below, the size picture.bmp gets by default, so resuming it must be refused for the picture
    // and not for the working size.
    WritePicture(scratch, "other.bmp", 48, 30);
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    // The 16 bytes are the 8 of the PNG signature, 4 of chunk length and the 4 letters IHDR; the
    // header's own data is absent.
    scratch.Write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    scratch.Write("a-file", "x");
    ASSERT_EQ(
        RunBatch(scratch.Path(), {"picture.bmp", "--iterations", "20", "--state", "good.state", "--quiet"}).status, 0);
    ASSERT_EQ(RunBatch(scratch.Path(),
                       {"other.bmp", "--size", "24x16", "--iterations", "20", "--state", "other.state", "--quiet"})
                  .status,
              0);
    const std::string good = ReadWhole(scratch.Path() + "/good.state");
    // Taking 100 bytes off the end leaves the beginning intact, so the file is still recognised as
    // a state and refused as cut short, unlike picture.bmp given as a state.
    scratch.Write("cut.state", good.substr(0, good.size() - 100));
    ASSERT_EQ(RunBatch(scratch.Path(), {"picture.bmp", "--method", "evolve", "--iterations", "20", "--state",
                                        "evolved.state", "--quiet"})
                  .status,
              0);
    // A fit's state whose checksum holds but whose circle lies far off the picture.
    BatchState odd = ReadState(scratch.Path() + "/good.state");
    ASSERT_FALSE(odd.fit.circles.empty());
    // The working picture is 24 wide, so 48 is a full width past its right edge. Encoding the
    // changed state again gives it a matching checksum, which leaves the check of the circles
    // themselves to refuse it.
    odd.fit.circles[0].x = 48;
    scratch.Write("odd-circle.state", EncodeState(odd));

    struct Row {
        std::vector<std::string> arguments;
        const char* line;  // the start of the one error line
    };
    const std::vector<std::string> out = {"--out", "out/best.png"};
    const Row rows[] = {
        {{"missing.bmp"}, "velquin-batch: missing.bmp: cannot open: No such file or directory"},
        {{"cut.png"}, "velquin-batch: cut.png: not a readable PNG picture: "},
        {{"a-file"}, "velquin-batch: a-file: unknown picture type"},
        {{"picture.bmp", "cut.png", "--out-dir", "out"}, "velquin-batch: cut.png: not a readable PNG picture"},
        {{"picture.bmp", "--size", "10x10", "--max-side", "5"}, "velquin-batch: --size and --max-side contradict"},
        {{"picture.bmp", "--seed", "3", "--resume", "good.state"}, "velquin-batch: --seed and --resume contradict"},
        {{"picture.bmp", "other.bmp", "--log", "run.csv"},
         "velquin-batch: --out, --difference, --frames, --genome, --log, --state, --gif and --resume name one "
         "picture's files; with several pictures use --out-dir"},
        {{"picture.bmp", "--size", "12"}, "velquin-batch: --size 12: expected WxH"},
        {{"picture.bmp", "--size", "0x5"}, "velquin-batch: --size 0x5: expected WxH"},
        {{"picture.bmp", "--size", "10x"}, "velquin-batch: --size 10x: expected WxH"},
        {{"picture.bmp", "--frobnicate"}, "velquin-batch: "},
        {{"picture.bmp", "--out", "out/best.gif"}, "velquin-batch: out/best.gif: unknown picture type for an output"},
        {{"picture.bmp", "--out", "nowhere/best.png"}, "velquin-batch: nowhere/best.png: folder nowhere: No such file"},
        {{"picture.bmp", "--out-dir", "a-file/sub"}, "velquin-batch: a-file/sub: a-file is not a folder"},
        {{"picture.bmp", "--resume", "cut.state"}, "velquin-batch: cut.state: cut short"},
        {{"picture.bmp", "--resume", "missing.state"}, "velquin-batch: missing.state: cannot open"},
        {{"picture.bmp", "--resume", "picture.bmp"}, "velquin-batch: picture.bmp: not a velquin-batch state file"},
        {{"picture.bmp", "--resume", "other.state"},
         "velquin-batch: other.state: the state belongs to another picture"},
        {{"picture.bmp", "--resume", "good.state", "--size", "20x16"},
         "velquin-batch: good.state: the state belongs to a working size of 24 x 16, not 20 x 16"},
        {{"picture.bmp", "--circles", "0"},
         "velquin-batch: --circles: 0 is out of range; expected a whole number from 1 to 4,000,000"},
        {{"picture.bmp", "--circles", "-2"}, "velquin-batch: --circles: -2 is out of range"},
        {{"picture.bmp", "--method", "evolve", "--circles", "5"},
         "velquin-batch: --circles applies to --method fit only"},
        {{"picture.bmp", "--method", "anneal"}, "velquin-batch: --method: anneal not in {fit,evolve}"},
        {{"picture.bmp", "--resume", "good.state", "--method", "evolve"},
         "velquin-batch: good.state: --method evolve contradicts the state, made by --method fit"},
        {{"picture.bmp", "--resume", "good.state", "--circles", "7"},
         "velquin-batch: good.state: --circles 7 contradicts the state's bound of none"},
        {{"picture.bmp", "--resume", "evolved.state", "--circles", "7"},
         "velquin-batch: evolved.state: --circles applies to --method fit only"},
        {{"picture.bmp", "--resume", "odd-circle.state"},
         "velquin-batch: odd-circle.state: corrupt: it holds a circle the fitting method does not make"},
    };
    // Made before the list of files is taken, so the folder itself does not count as a change. It
    // must exist for rows to reach their own error and not one about a missing folder.
    std::filesystem::create_directory(scratch.Path() + "/out");
    const std::vector<std::string> before = FilesIn(scratch.Path());
    for (const Row& row : rows) {
        std::vector<std::string> arguments = row.arguments;
        // A row that tests --out keeps its own and gets no second one. The size is checked first
        // because a row with one argument has no index 1.
        if (arguments.size() == 1 || arguments[1] != "--out")
            arguments.insert(arguments.end(), out.begin(), out.end());
        // Every row asks for outputs, so a refusal that came too late would leave files to be
        // noticed. The bound of 50 iterations ends a run that is wrongly accepted.
        arguments.insert(arguments.end(), {"--genome", "out/best.json", "--state", "out/run.state", "--frames",
                                           "out/frames", "--iterations", "50"});
        // Rows with several pictures or --out-dir run exactly as written: the options added above
        // name a single picture's files and would bring up that error in place of the expected
        // one.
        if (std::find(arguments.begin(), arguments.end(), "--out-dir") != arguments.end() ||
            std::find(arguments.begin(), arguments.end(), "other.bmp") != arguments.end())
            arguments = row.arguments;
        SCOPED_TRACE(testing::PrintToString(arguments));
        ExpectRefused(scratch.Path(), arguments, row.line, before);
    }
}

TEST(BatchProgramTest, HelpListsEveryOptionWithItsDefault)
{
    ScratchDirectory scratch;
    const Result help = RunBatch(scratch.Path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    // The blank after --out matters: without it, --out-dir in the help text would satisfy the
    // search even if --out were missing.
    for (const char* option : {"--method",  "--circles", "--seed",     "--iterations", "--seconds",     "--error",
                               "--stall",   "--size",    "--max-side", "--out ",       "--scale",       "--difference",
                               "--frames",  "--genome",  "--log",      "--state",      "--checkpoint",  "--resume",
                               "--out-dir", "--quiet",   "--version",  "--gif",        "--frame-every", "--threads"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    EXPECT_NE(help.output.find("--stall INT:NONNEGATIVE=0"), std::string::npos) << help.output;
    const Result nothing = RunBatch(scratch.Path(), {});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.errors,
              "velquin-batch: no picture given (or --render GENOME.json to draw a saved genome); --help "
              "lists the options\n");
    const Result version = RunBatch(scratch.Path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the start is compared, so a new version number does not break the test.
    EXPECT_EQ(version.output.rfind("velquin-batch ", 0), 0u);
}

// Every new best is a frame and a log line; --stall ends the run that many iterations after the last one.
// Runs the method with every output and --stall, then with --error, and checks what they wrote.
void CheckFramesLogAndStopConditions(const char* method)
{
    // The log is the reference here: its lines give the expected frame names, the last best
    // iteration, score and error, and the bound for the second run.
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    // The run should end by --stall. The 100,000 iterations are a backstop, and a run that reached
    // them would normally fail the iteration check below.
    const Result result =
        RunBatch(scratch.Path(),
                 {"picture.bmp", "--method", method,      "--seed",  "5",       "--stall",  "300",       "--iterations",
                  "100000",      "--frames", "frames",    "--log",   "run.csv", "--genome", "best.json", "--difference",
                  "diff.ppm",    "--out",    "large.png", "--scale", "3",       "--quiet"});
    ASSERT_EQ(result.status, 0) << result.errors;
    std::istringstream log(ReadWhole(scratch.Path() + "/run.csv"));
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "iteration,seconds,best_score,error");
    std::vector<std::string> expectedFrames;
    // Starting values that let the first line through: any iteration from 1 up is greater than 0,
    // and no error of 8-bit colours comes near 1e9.
    int lastIteration = 0;
    double lastError = 1e9;
    long long lastScore = 0;
    while (std::getline(log, line)) {
        int iteration = 0;
        double seconds = 0;
        long long score = 0;
        double error = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lld,%lf", &iteration, &seconds, &score, &error), 4) << line;
        EXPECT_GT(iteration, lastIteration);
        // Equal errors are allowed, since two close scores may print the same figure, while the
        // iteration must rise strictly.
        EXPECT_LE(error, lastError);
        lastIteration = iteration;
        lastError = error;
        lastScore = score;
        char name[32];
        // Nine digits with leading zeros, so iteration 42 becomes frame-000000042.png and names
        // sort in order of iteration. The listing is compared as a whole, so a missing frame, an
        // extra one or another order fails.
        std::snprintf(name, sizeof name, "frames/frame-%09d.png", iteration);
        expectedFrames.push_back(name);
    }
    ASSERT_GT(expectedFrames.size(), 5u);
    std::vector<std::string> frames;
    for (const std::string& file : FilesIn(scratch.Path()))
        if (file.rfind("frames/", 0) == 0)
            frames.push_back(file);
    EXPECT_EQ(frames, expectedFrames);

    const nlohmann::json genome = nlohmann::json::parse(ReadWhole(scratch.Path() + "/best.json"));
    // The run goes on for exactly 300 iterations after the last best: if that came at 812, the
    // count ends at 1112. Stopping one early or late fails.
    EXPECT_EQ(genome["iteration"].get<int>(), lastIteration + 300);
    EXPECT_EQ(genome["seed"].get<int>(), 5);
    EXPECT_EQ(genome["picture"].get<std::string>(), "picture.bmp");
    // The evolution's genome has its 150 circles; an unbounded fit adds one circle with each new best.
    EXPECT_EQ(genome["circles"].size(), std::string(method) == "evolve" ? 150u : expectedFrames.size());
    EXPECT_EQ(genome["bestScore"].get<long long>(), lastScore);
    // The tolerance takes up the rounding of the log's printed error; the score above is a whole
    // number and must match exactly.
    EXPECT_NEAR(genome["error"].get<double>(), lastError, 0.001);

    std::string reason;
    const std::unique_ptr<CPixelImage> large = ReadPicture(scratch.Path() + "/large.png", reason);
    ASSERT_TRUE(large) << reason;
    // --scale 3 turns the 24 x 16 working size into 72 x 48 for --out, while the difference
    // picture below stays 24 wide.
    EXPECT_EQ(large->width, 72);
    EXPECT_EQ(large->height, 48);
    const std::unique_ptr<CPixelImage> difference = ReadPicture(scratch.Path() + "/diff.ppm", reason);
    ASSERT_TRUE(difference) << reason;
    EXPECT_EQ(difference->width, 24);

    // --error stops at the first best at or below the figure.
    const double bound = lastError + 5;
    ASSERT_EQ(
        RunBatch(scratch.Path(), {"picture.bmp", "--method", method, "--seed", "5", "--error", std::to_string(bound),
                                  "--log", "error.csv", "--genome", "error.json", "--quiet"})
            .status,
        0);
    const nlohmann::json stopped = nlohmann::json::parse(ReadWhole(scratch.Path() + "/error.json"));
    EXPECT_LE(stopped["error"].get<double>(), bound);
    std::istringstream errorLog(ReadWhole(scratch.Path() + "/error.csv"));
    std::vector<std::string> lines;
    while (std::getline(errorLog, line))
        lines.push_back(line);
    // The header and two bests at least, so that the last line but one, read below, is a best and
    // not the header.
    ASSERT_GE(lines.size(), 3u);
    double before = 0;
    // The starred fields are read but not stored and do not count in sscanf's result, so success
    // is 1, not 4.
    ASSERT_EQ(std::sscanf(lines[lines.size() - 2].c_str(), "%*d,%*f,%*d,%lf", &before), 1);
    // The best before the last was still above the bound and the last is not above it, so the run
    // stopped at the first that met it. The next check ties the count to that line: stoi reads up
    // to the comma, which leaves the iteration.
    EXPECT_GT(before, bound);
    EXPECT_EQ(stopped["iteration"].get<int>(), std::stoi(lines.back()));
}

TEST(BatchProgramTest, FramesLogAndStopConditions)
{
    for (const char* method : {"evolve", "fit"}) {
        SCOPED_TRACE(method);
        CheckFramesLogAndStopConditions(method);
    }
}

TEST(BatchProgramTest, SeveralPicturesIntoOneFolder)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "a.bmp");
    // The second picture has another format and size. Its 30 columns halve to 15, against 24 for
    // the first, which tells the two results apart below.
    scratch.Write("b.ppm", test_support::PatternPnm(30, 20, 3));
    const Result result = RunBatch(scratch.Path(), {"a.bmp", "b.ppm", "--method", "evolve", "--out-dir", "out",
                                                    "--iterations", "200", "--seed", "1", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.errors;
    // The program makes the folder itself, as nothing here does. The whole listing is compared, so
    // a stray or temporary file fails as well as a missing one.
    EXPECT_EQ(FilesIn(scratch.Path() + "/out"), (std::vector<std::string>{"a.json", "a.png", "b.json", "b.png"}));
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        const nlohmann::json genome = nlohmann::json::parse(ReadWhole(scratch.Path() + "/out/" + name + ".json"));
        EXPECT_EQ(genome["iteration"].get<int>(), 200);
        EXPECT_EQ(genome["workingWidth"].get<int>(), name[0] == 'a' ? 24 : 15);
    }
    // Each picture starts from the seed: the first is the run of that picture alone.
    const EvolutionSnapshot alone = EngineRun(scratch.Path() + "/a.bmp", 1, 200);
    const nlohmann::json a = nlohmann::json::parse(ReadWhole(scratch.Path() + "/out/a.json"));
    EXPECT_EQ(a["bestScore"].get<int64_t>(), alone.bestScore);
}

TEST(BatchProgramTest, ProgressRedrawsOnATerminalAndPrintsLinesOtherwise)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "picture.bmp");
    std::string terminal;
    ASSERT_EQ(RunOnTerminal(scratch.Path(), {"picture.bmp", "--seconds", "1.3", "--seed", "3"}, 80, terminal), 0)
        << terminal;
    // Four redraws a second: at least three in 1.3 s, each a carriage return, the line and an erase.
    size_t redraws = 0;
    // Each search starts one past the last find, so every redraw is counted once. Asking for 3
    // where 1.3 seconds allow about 5 leaves room for a slow machine.
    for (size_t at = terminal.find("\riteration "); at != std::string::npos; at = terminal.find("\riteration ", at + 1))
        ++redraws;
    EXPECT_GE(redraws, 3u) << terminal;
    EXPECT_NE(terminal.find(" it/s  error "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("%"), std::string::npos) << terminal;
    // The sequence after the text erases to the end of the line, so a shorter line leaves no
    // remains of a longer one it is drawn over.
    EXPECT_NE(terminal.find(" left\033[K"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("done: iteration "), std::string::npos) << terminal;

    // Through a pipe: a plain line every five seconds, then the final one.
    const Result piped = RunBatch(scratch.Path(), {"picture.bmp", "--seconds", "5.6", "--seed", "3"});
    ASSERT_EQ(piped.status, 0);
    // Neither a carriage return nor an escape may reach a pipe, where they would end up in logs as
    // stray characters.
    EXPECT_EQ(piped.errors.find('\r'), std::string::npos);
    EXPECT_EQ(piped.errors.find('\033'), std::string::npos);
    EXPECT_EQ(piped.errors.rfind(
                  "picture.bmp: 48 x 32, seed 3\nworking size 24 x 16 (--max-side N or --size WxH to change)\n", 0),
              0u)
        << piped.errors;
    EXPECT_NE(piped.errors.find("\niteration "), std::string::npos) << piped.errors;
    EXPECT_NE(piped.errors.find(" it/s, error "), std::string::npos) << piped.errors;
    EXPECT_NE(piped.errors.find("elapsed 0:05, "), std::string::npos) << piped.errors;
    EXPECT_NE(piped.errors.find("% of the bound, 0:01 left\ndone: iteration "), std::string::npos) << piped.errors;
    // Four lines in all: the picture, the working size, one progress report and the final one. An
    // extra report or a warning would change the count.
    EXPECT_EQ(std::count(piped.errors.begin(), piped.errors.end(), '\n'), 4) << piped.errors;

    // With --quiet a successful run leaves both streams empty, which the tests comparing whole
    // error texts rely on.
    const Result quiet = RunBatch(scratch.Path(), {"picture.bmp", "--iterations", "300", "--quiet"});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.errors, "");
    EXPECT_EQ(quiet.output, "");
}

}  // namespace
