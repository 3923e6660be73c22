// velquin-batch as a new user first runs it: no outputs named, an interrupt, a failure, a terminal.

#include <gif_lib.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/genome_json.h"
#include "batch/picture_files.h"
#include "batch/state_file.h"
#include "batch_child.h"

namespace {

using namespace std::chrono_literals;
using batch_test::kTimeout;
using batch_test::LastLine;
using batch_test::ReadWhole;
using batch_test::Result;
using batch_test::RunBatch;
using batch_test::WaitForErrors;
using batch_test::WritePicture;
using test_support::CChildProcess;
using test_support::ChildLaunch;
using test_support::ScratchDirectory;

// Lists files and folders directly inside the folder, without descending. A directory iterator
// promises no order, so the names are sorted to be comparable with a fixed list.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Splits at white space only and knows nothing of shell quoting: 'c d.bmp' would come apart into
// two words. It suits printed commands whose arguments contain no spaces.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// With no output named, each picture's rendering and genome go into the current folder under names of
// their own, and the last line says so.
TEST(NewcomerTest, WithoutOutputsTheDefaultFilesAreWrittenAndNamed)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp");
    // The second picture lies in a subfolder to show that its outputs land in the current folder,
    // not beside the picture.
    std::filesystem::create_directory(scratch.PathOf("in"));
    WritePicture(scratch, "in/dog.bmp", 30, 20);
    const Result result = RunBatch(scratch.Path(), {"cat.bmp", "in/dog.bmp", "--iterations", "300", "--seed", "2"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(FilesIn(scratch.Path()), (std::vector<std::string>{"cat-circles.json", "cat-circles.png", "cat.bmp",
                                                                 "dog-circles.json", "dog-circles.png", "in"}));
    // Each picture reports its own files. The line for the first picture is looked for anywhere in
    // the output, the one for the second must be the last line.
    EXPECT_NE(result.errors.find("; wrote cat-circles.png, cat-circles.json\n"), std::string::npos) << result.errors;
    EXPECT_EQ(LastLine(result.errors).rfind("done: ", 0), 0u) << result.errors;
    EXPECT_NE(LastLine(result.errors).find("; wrote dog-circles.png, dog-circles.json"), std::string::npos);

    std::string reason;
    const std::unique_ptr<CPixelImage> rendering = ReadPicture(scratch.PathOf("dog-circles.png"), reason);
    ASSERT_TRUE(rendering) << reason;
    // The picture is 30 pixels wide and the run works at half that size; without a scale the
    // rendering has the working size, 15. The genome below records both widths.
    EXPECT_EQ(rendering->width, 15);
    GenomeDocument genome;
    ASSERT_TRUE(ReadGenomeFile(scratch.PathOf("dog-circles.json"), genome, reason)) << reason;
    EXPECT_EQ(genome.pictureWidth, 30);
    EXPECT_EQ(genome.width, 15);
    EXPECT_EQ(genome.iteration, 300);

    // A default name that is an input (the rendering just written, a PNG picture) is refused before
    // anything runs.
    const std::vector<std::string> before = FilesIn(scratch.Path());
    // The bytes are kept as well as the file names, because an overwritten file would leave the
    // list of names the same.
    const std::string picture = ReadWhole(scratch.PathOf("cat-circles.png"));
    const Result refused = RunBatch(scratch.Path(), {"cat.bmp", "cat-circles.png", "--iterations", "30"});
    EXPECT_EQ(refused.status, 1);
    // Compares the complete error output, so a start line of the first picture ahead of the
    // refusal would fail the test.
    EXPECT_EQ(refused.errors, "velquin-batch: cat-circles.png: is also an input picture; it would be overwritten\n");
    EXPECT_EQ(FilesIn(scratch.Path()), before);
    EXPECT_EQ(ReadWhole(scratch.PathOf("cat-circles.png")), picture);
}

// An interrupted run keeps a state and prints the command that continues it; that command continues
// the run exactly, writing the same outputs again.
TEST(NewcomerTest, AnInterruptTellsHowToContinue)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp");
    ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    // Limits far beyond the test's own duration, so that the signal is what ends the run.
    launch.arguments = {"cat.bmp", "--seed", "17", "--seconds", "600", "--stall", "100000000"};
    launch.folder = scratch.Path();
    CChildProcess child(launch);
    // Waits for the start line before sending the signal, so that it meets a run under way and not
    // a process still starting up.
    ASSERT_TRUE(WaitForErrors(child, "working size")) << child.Errors();
    kill(child.Pid(), SIGINT);
    // The exit status follows the shell's convention for a process ended by a signal: 128 + 2 =
    // 130 for SIGINT.
    ASSERT_EQ(child.WaitForExit(kTimeout), 128 + SIGINT) << child.EndDescription() << child.Errors();
    const std::string errors = child.Errors();
    EXPECT_NE(errors.find("interrupted: iteration "), std::string::npos) << errors;
    EXPECT_NE(errors.find("; wrote cat-circles.png, cat-circles.json, cat-circles.state\n"), std::string::npos)
        << errors;
    const std::vector<std::string> command = Words(LastLine(errors));
    // The limits are repeated, and the default output names are spelled out. The seed is absent,
    // since the run goes on from the state. That state is both read and written, so the continued
    // run can be interrupted and continued again.
    const std::vector<std::string> expected = {"continue",
                                               "with:",
                                               VELQUIN_BATCH_EXECUTABLE,
                                               "cat.bmp",
                                               "--seconds",
                                               "600",
                                               "--stall",
                                               "100000000",
                                               "--out",
                                               "cat-circles.png",
                                               "--genome",
                                               "cat-circles.json",
                                               "--resume",
                                               "cat-circles.state",
                                               "--state",
                                               "cat-circles.state"};
    // Has to stop the test on a mismatch, because the arguments for the next run are cut out of
    // these words by position.
    ASSERT_EQ(command, expected) << errors;

    // Read before the run is continued, which writes to the same state file; afterwards the
    // iteration of the interrupt would be lost.
    BatchState stopped;
    std::string reason;
    ASSERT_TRUE(ReadStateFile(scratch.PathOf("cat-circles.state"), stopped, reason)) << reason;
    // The command as printed, with a bound of 200 more iterations, is the run of that many more.
    std::vector<std::string> arguments(command.begin() + 3, command.end());
    // The three words before the arguments, \"continue\", \"with:\" and the program, are skipped.
    // On a resumed run the bound counts from where the state stopped.
    arguments.insert(arguments.end(), {"--iterations", "200"});
    const Result continued = RunBatch(scratch.Path(), arguments);
    ASSERT_EQ(continued.status, 0) << continued.errors;
    EXPECT_NE(continued.errors.find("(resumed)"), std::string::npos) << continued.errors;
    // The reference is one run without a break, to the same total. If the interrupt came at
    // iteration 1500, the continued run does 200 more and this one is given 1700.
    ASSERT_EQ(
        RunBatch(scratch.Path(), {"cat.bmp", "--seed", "17", "--iterations", std::to_string(stopped.iteration + 200),
                                  "--state", "whole.state", "--out", "whole.png", "--quiet"})
            .status,
        0);
    // Equal bytes mean the state may not depend on elapsed time, output names or the limits in
    // which the two commands differ. Comparing inside EXPECT_TRUE keeps binary contents out of the
    // failure message.
    EXPECT_TRUE(ReadWhole(scratch.PathOf("cat-circles.state")) == ReadWhole(scratch.PathOf("whole.state")));
    EXPECT_TRUE(ReadWhole(scratch.PathOf("cat-circles.png")) == ReadWhole(scratch.PathOf("whole.png")));
}

// The continued run's GIF holds its own frames only: the printed command names a GIF that does not exist
// yet (counting on past one that does), so the GIF of the run so far is kept.
TEST(NewcomerTest, AContinuedRunKeepsTheFirstGif)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp");
    {
        // An empty file is enough to occupy the first name the program would suggest, which forces
        // it on to g-continued-2.gif.
        std::FILE* taken = std::fopen(scratch.PathOf("g-continued.gif").c_str(), "wb");
        ASSERT_NE(taken, nullptr);
        std::fclose(taken);
    }
    ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    launch.arguments = {"cat.bmp", "--gif", "g.gif", "--state", "s.state"};
    launch.folder = scratch.Path();
    CChildProcess child(launch);
    ASSERT_TRUE(WaitForErrors(child, "working size")) << child.Errors();
    kill(child.Pid(), SIGINT);
    ASSERT_EQ(child.WaitForExit(kTimeout), 128 + SIGINT) << child.EndDescription() << child.Errors();
    const std::string errors = child.Errors();
    // No bound was given: the start says so.
    EXPECT_NE(errors.find("\nno --seconds, --iterations, --error or --stall: runs until Ctrl-C\n"), std::string::npos)
        << errors;
    EXPECT_EQ(LastLine(errors), "g.gif keeps the run so far; the continued run writes its GIF to g-continued-2.gif")
        << errors;
    // The note about the GIF is the last line here, so the command has to be searched for, and is
    // then cut off at its line's end.
    const size_t line = errors.find("continue with: ");
    ASSERT_NE(line, std::string::npos) << errors;
    const std::vector<std::string> command = Words(errors.substr(line, errors.find('\n', line) - line));
    const std::vector<std::string> expected = {
        "continue", "with:",  VELQUIN_BATCH_EXECUTABLE, "cat.bmp", "--gif", "g-continued-2.gif", "--resume", "s.state",
        "--state",  "s.state"};
    ASSERT_EQ(command, expected) << errors;

    // Taken before the continued run, to prove afterwards that the run left this file alone.
    const std::string first = ReadWhole(scratch.PathOf("g.gif"));
    ASSERT_FALSE(first.empty());
    std::vector<std::string> arguments(command.begin() + 3, command.end());
    // The printed command has no limit, just as the first one had none, so without this bound the
    // run would not end by itself.
    arguments.insert(arguments.end(), {"--iterations", "50", "--quiet"});
    ASSERT_EQ(RunBatch(scratch.Path(), arguments).status, 0);
    EXPECT_TRUE(ReadWhole(scratch.PathOf("g.gif")) == first);
    EXPECT_FALSE(ReadWhole(scratch.PathOf("g-continued-2.gif")).empty());
}

// An output that cannot be written at the end makes the run's last line say failed, with what was
// written.
TEST(NewcomerTest, AFailedRunSaysFailedAndWhatWasWritten)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp");
    // The folder exists while the run starts, so the failure comes when the genome is written at
    // the end and not at the beginning.
    std::filesystem::create_directory(scratch.PathOf("gone"));
    ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    launch.arguments = {"cat.bmp", "--seconds", "600", "--out", "a.png", "--genome", "gone/g.json"};
    launch.folder = scratch.Path();
    CChildProcess child(launch);
    ASSERT_TRUE(WaitForErrors(child, "working size")) << child.Errors();
    // Removes only an empty folder and throws otherwise, so this step also relies on the run not
    // having written anything there yet.
    std::filesystem::remove(scratch.PathOf("gone"));
    kill(child.Pid(), SIGINT);
    // The failure decides the exit status: 1, although the run was interrupted as well and would
    // otherwise give 130.
    EXPECT_EQ(child.WaitForExit(kTimeout), 1) << child.EndDescription();
    const std::string errors = child.Errors();
    EXPECT_NE(errors.find("velquin-batch: gone/g.json: "), std::string::npos) << errors;
    // The run was interrupted too: a state named after the first output continues it.
    const size_t failedLine = errors.find("\nfailed: iteration ");
    ASSERT_NE(failedLine, std::string::npos) << errors;
    // The command line names no state file. The name comes from a.png with its extension replaced,
    // and the failed genome is missing from the list of written files.
    EXPECT_NE(errors.find("; wrote a.png, a.state\ncontinue with: "), std::string::npos) << errors;
    EXPECT_NE(LastLine(errors).find(" --resume a.state --state a.state"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::exists(scratch.PathOf("a.png")));
    BatchState kept;
    std::string reason;
    // Reading the state back shows that the printed command has something usable to resume from,
    // despite the failed output.
    EXPECT_TRUE(ReadStateFile(scratch.PathOf("a.state"), kept, reason)) << reason;
}

// Stopped during the first of several pictures, the run names the ones it never started and the
// command that runs them, after the one that continues the first.
TEST(NewcomerTest, AStoppedRunOfSeveralPicturesNamesThoseNotStarted)
{
    ScratchDirectory scratch;
    // The space in the third name makes the printed command need quotes.
    for (const char* name : {"a.bmp", "b.bmp", "c d.bmp"})
        WritePicture(scratch, name);
    ChildLaunch launch;
    launch.program = VELQUIN_BATCH_EXECUTABLE;
    launch.arguments = {"a.bmp", "b.bmp", "c d.bmp", "--out-dir", "out", "--seconds", "600", "--seed", "4"};
    launch.folder = scratch.Path();
    CChildProcess child(launch);
    ASSERT_TRUE(WaitForErrors(child, "working size")) << child.Errors();
    kill(child.Pid(), SIGINT);
    EXPECT_EQ(child.WaitForExit(kTimeout), 128 + SIGINT) << child.EndDescription();
    const std::string errors = child.Errors();
    // The interrupted picture resumes from its state and so needs no seed. The match starts after
    // the program's path, which depends on the build.
    EXPECT_NE(errors.find(" a.bmp --out-dir out --seconds 600 --resume out/a.state --state out/a.state\n"),
              std::string::npos)
        << errors;
    const std::string last = LastLine(errors);
    // In the list of pictures the names stand as they are; only the command that follows quotes
    // them.
    EXPECT_EQ(last.rfind("not started: b.bmp, c d.bmp; run them with: ", 0), 0u) << errors;
    // These pictures have no state yet, so their command must repeat the seed to give the results
    // the stopped run would have given.
    EXPECT_TRUE(last.ends_with(" b.bmp 'c d.bmp' --out-dir out --seconds 600 --seed 4")) << errors;
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf("out/b.png")));
}

// On a terminal the progress line is redrawn within the terminal's width, so it never wraps; it gives
// the error with its scale and the time left, never the raw score.
TEST(NewcomerTest, ProgressFitsTheTerminal)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp", 96, 64);
    // 80 columns leave room for the error's scale; 40 force a shorter line, which must still show
    // a percentage and the time left.
    for (const int columns : {80, 40}) {
        SCOPED_TRACE(testing::Message() << columns << " columns");
        std::string text;
        ASSERT_EQ(batch_test::RunOnTerminal(
                      scratch.Path(),
                      {"cat.bmp", "--seconds", "1.6", "--iterations", "2000000000", "--seed", "1", "--out", "a.png"},
                      columns, text),
                  0)
            << text;
        // Each redraw is a carriage return, the line and an erase to the line's end.
        size_t redraws = 0;
        // Looks at each carriage return in turn and takes the text up to the next erase sequence
        // as one redraw.
        for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
            const size_t erase = text.find("\033[K", at);
            // A terminal sends a line end as carriage return and newline, so such a pair ends an
            // ordinary line and starts no redraw.
            if (erase == std::string::npos || text.compare(at, 2, "\r\n") == 0)
                continue;
            // Leaves out the carriage return and the erase sequence: with the return at 0 and the
            // erase at 4, three characters remain.
            const std::string line = text.substr(at + 1, erase - at - 1);
            if (line.empty())
                continue;  // the erase before the last line
            ++redraws;
            // Strictly less than the width: at 80 columns at most 79 characters, which keeps the
            // last column free. The size counts bytes, so it equals the columns for plain ASCII
            // text.
            EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
            EXPECT_NE(line.find('%'), std::string::npos) << line;
            EXPECT_NE(line.find(" left"), std::string::npos) << line;
            EXPECT_EQ(line.find("best"), std::string::npos) << line;
        }
        // Without enough redraws the checks inside the loop would pass without having looked at
        // anything.
        EXPECT_GE(redraws, 3u) << text;
        if (columns == 80) {
            EXPECT_NE(text.find("% of worst)"), std::string::npos) << text;
        }
        EXPECT_NE(text.find("done: iteration "), std::string::npos) << text;
    }
}

}  // namespace

namespace {

// The frames of a GIF as players show them, each composed onto the ones before; empty when unreadable.
std::vector<std::vector<uint8_t>> PlayedFrames(const std::string& path, int& width, int& height)
{
    std::vector<std::vector<uint8_t>> frames;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return frames;
    // Width and height are set only when decoding succeeds; otherwise the caller's values stay and
    // the list of frames is empty. The file is closed in both cases.
    if (DGifSlurp(gif) == GIF_OK) {
        width = gif->SWidth;
        height = gif->SHeight;
        std::vector<uint8_t> canvas(static_cast<size_t>(width * height * 3), 0);
        for (int index = 0; index < gif->ImageCount; ++index) {
            const SavedImage& image = gif->SavedImages[index];
            const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
            const GifImageDesc& desc = image.ImageDesc;
            for (int y = 0; y < desc.Height; ++y)
                for (int x = 0; x < desc.Width; ++x) {
                    const GifColorType& c = map->Colors[image.RasterBits[y * desc.Width + x]];
                    // Three bytes per pixel, in the layout the rendering is compared in. The
                    // canvas persists from frame to frame, so a rectangle changes only its own
                    // area.
                    uint8_t* pixel = &canvas[static_cast<size_t>(((desc.Top + y) * width + desc.Left + x) * 3)];
                    pixel[0] = c.Red;
                    pixel[1] = c.Green;
                    pixel[2] = c.Blue;
                }
            frames.push_back(canvas);
        }
    }
    DGifCloseFile(gif, &error);
    return frames;
}

// The GIF holds the run from the first frame, at the steps --frame-every gives, to the best rendering at
// the end; --frame-every thins the PNG frames to at most one a step.
TEST(NewcomerTest, GifAndFramesAtTheGivenSteps)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp", 64, 40);
    const Result result =
        RunBatch(scratch.Path(), {"cat.bmp", "--seed", "5", "--iterations", "3000", "--frame-every", "500", "--gif",
                                  "run.gif", "--frames", "frames", "--out", "best.png", "--log", "run.csv", "--quiet"});
    ASSERT_EQ(result.status, 0) << result.errors;
    int width = 0;
    int height = 0;
    const std::vector<std::vector<uint8_t>> frames = PlayedFrames(scratch.PathOf("run.gif"), width, height);
    // The start, iterations 500 to 2500, and the end.
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 20);
    // The run starts from an all-black rendering, before any circle shows.
    EXPECT_EQ(frames.front(), std::vector<uint8_t>(frames.front().size(), 0));
    std::string reason;
    const std::unique_ptr<CPixelImage> best = ReadPicture(scratch.PathOf("best.png"), reason);
    ASSERT_TRUE(best) << reason;
    // Adds up the differences of all channel values and checks their mean, not equality, because a
    // GIF frame has at most 256 colours while the PNG keeps the full ones.
    double difference = 0;
    for (size_t i = 0; i < frames.back().size(); ++i)
        difference += std::abs(static_cast<int>(frames.back()[i]) - static_cast<int>(best->pixels[i]));
    EXPECT_LT(difference / static_cast<double>(frames.back().size()), 6.0);

    // Each PNG frame is the best of its step, named by the iteration that found it; of all the bests the
    // log lists, only those last in their step are frames.
    std::vector<int64_t> bests;
    std::istringstream log(ReadWhole(scratch.PathOf("run.csv")));
    std::string line;
    // Drops the heading line. From each line after it, stoll reads the leading number, the
    // iteration, and stops at the first character that is no digit.
    std::getline(log, line);
    while (std::getline(log, line))
        bests.push_back(std::stoll(line));
    std::vector<std::string> expected;
    // Finds the last best up to each step, relying on the log's ascending order. With bests at
    // 100, 480 and 700, step 500 expects frame 480, step 1000 expects 700, and step 1500 finds 700
    // again and adds nothing.
    for (int64_t step = 500; step < 3000; step += 500) {
        int64_t last = 0;
        for (int64_t found : bests)
            if (found <= step)
                last = found;
        char name[48];
        // Padding to nine digits makes the order of names the order of iterations, which the
        // sorted file list below depends on.
        std::snprintf(name, sizeof name, "frame-%09lld.png", static_cast<long long>(last));
        // A step before the first best leaves 0 here and expects no frame.
        if (last > 0 && (expected.empty() || expected.back() != name))
            expected.push_back(name);
    }
    // Makes sure the run found more bests than there are frames; otherwise nothing would have been
    // thinned and the list would prove little.
    ASSERT_GT(bests.size(), expected.size());
    EXPECT_EQ(FilesIn(scratch.PathOf("frames")), expected);
}

TEST(NewcomerTest, FrameStepsThatCannotBeUsedAreRefused)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp");
    struct Row {
        std::vector<std::string> arguments;
        // The beginning of the expected message; the rest of the line may change without breaking
        // the test.
        const char* line;
    };
    // The value \"nans\" is a number to the usual parsers, followed by the unit s. NaN fails every
    // ordered comparison, so a simple test for \"not above zero\" would let it through.
    const Row rows[] = {
        {{"--frame-every", "2x", "--gif", "a.gif"}, "velquin-batch: --frame-every 2x: expected seconds such as 2s"},
        {{"--frame-every", "0", "--gif", "a.gif"}, "velquin-batch: --frame-every 0: expected"},
        {{"--frame-every", "-1s", "--gif", "a.gif"}, "velquin-batch: --frame-every -1s: expected"},
        {{"--frame-every", "nans", "--gif", "a.gif"}, "velquin-batch: --frame-every nans: expected"},
        {{"--frame-every", "2s", "--out", "a.png"}, "velquin-batch: --frame-every needs --frames or --gif"},
        {{"--gif", "a.png"}, "velquin-batch: a.png: an animation is written as .gif"},
        {{"--gif", "a.gif", "--log", "a.gif"}, "velquin-batch: a.gif: named by both --log and --gif"},
    };
    for (const Row& row : rows) {
        // The small bound ends a run quickly should a row be accepted by mistake.
        std::vector<std::string> arguments = {"cat.bmp", "--iterations", "10"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Result result = RunBatch(scratch.Path(), arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors.rfind(row.line, 0), 0u) << result.errors;
        // A refusal must come before any output is created, so the picture remains the only file.
        EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"cat.bmp"});
    }
}

}  // namespace

namespace {

// A saved genome renders again as the run rendered it: at its working size, --scale K times larger, or at
// --size WxH, for the fitting method and the evolution alike and for the first form of the file.
TEST(NewcomerTest, RenderDrawsASavedGenomeAsTheRunDid)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp", 60, 40);
    for (const char* method : {"fit", "evolve"}) {
        SCOPED_TRACE(method);
        // Both runs write g.json. The seed is the same and the scale affects only the rendering,
        // so the second run leaves the genome that the first one's picture also belongs to.
        for (const char* scale : {"1", "3"}) {
            ASSERT_EQ(RunBatch(scratch.Path(),
                               {"cat.bmp", "--method", method, "--seed", "8", "--iterations", "400", "--genome",
                                "g.json", "--out", std::string("run-") + scale + ".png", "--scale", scale, "--quiet"})
                          .status,
                      0);
        }
        const Result plain = RunBatch(scratch.Path(), {"--render", "g.json", "--out", "again.png"});
        ASSERT_EQ(plain.status, 0) << plain.errors;
        EXPECT_EQ(LastLine(plain.errors).rfind("done: g.json", 0), 0u) << plain.errors;
        EXPECT_TRUE(ReadWhole(scratch.PathOf("again.png")) == ReadWhole(scratch.PathOf("run-1.png")));
        // Two ways to ask for the same picture: the working size is 30 x 20, and three times that
        // is 90 x 60.
        for (const std::vector<std::string>& size :
             {std::vector<std::string>{"--scale", "3"}, std::vector<std::string>{"--size", "90x60"}}) {
            std::vector<std::string> arguments = {"--render", "g.json", "--out", "large.png", "--quiet"};
            arguments.insert(arguments.end(), size.begin(), size.end());
            ASSERT_EQ(RunBatch(scratch.Path(), arguments).status, 0);
            // The enlarged picture must equal the one the run drew at scale 3, so the circles are
            // drawn anew at the larger size and the small rendering is not stretched.
            EXPECT_TRUE(ReadWhole(scratch.PathOf("large.png")) == ReadWhole(scratch.PathOf("run-3.png"))) << size[0];
        }
    }
    // The first form: no version, the working size as width and height.
    nlohmann::json old = nlohmann::json::parse(ReadWhole(scratch.PathOf("g.json")));
    // The sizes are copied to their old names before the loop below erases the new keys. With the
    // version gone too, the file is read as the first form. It comes from the last method of the
    // loop above, as does run-1.png.
    old["width"] = old["workingWidth"];
    old["height"] = old["workingHeight"];
    for (const char* key : {"version", "workingWidth", "workingHeight", "pictureWidth", "pictureHeight"})
        old.erase(key);
    scratch.Write("old.json", old.dump());
    ASSERT_EQ(RunBatch(scratch.Path(), {"--render", "old.json", "--out", "old.png", "--quiet"}).status, 0);
    EXPECT_TRUE(ReadWhole(scratch.PathOf("old.png")) == ReadWhole(scratch.PathOf("run-1.png")));
    // One circle is named as one.
    nlohmann::json one = nlohmann::json::parse(ReadWhole(scratch.PathOf("g.json")));
    // The explicit array call keeps a list of one element; bare braces around a single value can
    // be taken for the value itself.
    one["circles"] = nlohmann::json::array({one["circles"][0]});
    scratch.Write("one.json", one.dump());
    const Result single = RunBatch(scratch.Path(), {"--render", "one.json", "--out", "one.png"});
    ASSERT_EQ(single.status, 0) << single.errors;
    // The opening parenthesis and the singular are part of the match, so \"1 circles\" would fail.
    EXPECT_EQ(LastLine(single.errors).rfind("done: one.json (1 circle at ", 0), 0u) << single.errors;
}

TEST(NewcomerTest, RenderRefusesWhatItCannotDraw)
{
    ScratchDirectory scratch;
    WritePicture(scratch, "cat.bmp", 60, 40);
    ASSERT_EQ(RunBatch(scratch.Path(), {"cat.bmp", "--iterations", "50", "--genome", "g.json", "--quiet"}).status, 0);
    // Valid JSON of a known version but without sizes, so it is refused for its content and not
    // for its syntax.
    scratch.Write("bad.json", "{\"version\": 2}");
    struct Row {
        std::vector<std::string> arguments;
        const char* line;
    };
    // For 90x70 the message keeps the width and suggests 90 * 20 / 30 = 60 as the height.
    // 900000x600000 has the right proportion, so it gets past that check and is refused for its
    // size alone. Naming g.json as the output is refused by its extension, before the genome could
    // be overwritten.
    const Row rows[] = {
        {{"--render", "g.json"}, "velquin-batch: --render needs --out"},
        {{"--render", "g.json", "cat.bmp", "--out", "a.png"}, "velquin-batch: --render draws a saved genome; give no"},
        {{"--render", "g.json", "--out", "a.png", "--genome", "b.json"}, "velquin-batch: --render writes --out only"},
        {{"--render", "g.json", "--out", "a.png", "--size", "90x61", "--scale", "2"},
         "velquin-batch: --size and --scale contradict"},
        {{"--render", "g.json", "--out", "a.png", "--size", "90x70"},
         "velquin-batch: g.json: --size 90x70 is not in the genome's 30 x 20 proportion (90x60 is)"},
        {{"--render", "g.json", "--out", "a.png", "--size", "900000x600000"},
         "velquin-batch: g.json: 900000 x 600000 pixels is too large"},
        {{"--render", "bad.json", "--out", "a.png"}, "velquin-batch: bad.json: no \"workingWidth\""},
        {{"--render", "missing.json", "--out", "a.png"}, "velquin-batch: missing.json: cannot open"},
        {{"--render", "g.json", "--out", "g.json"}, "velquin-batch: g.json: unknown picture type"},
        {{}, "velquin-batch: no picture given"},
    };
    // Taken after g.json and bad.json exist, so the comparison in the loop finds only files that a
    // refused command adds or removes.
    const std::vector<std::string> before = FilesIn(scratch.Path());
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const Result result = RunBatch(scratch.Path(), row.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors.rfind(row.line, 0), 0u) << result.errors;
        EXPECT_EQ(FilesIn(scratch.Path()), before);
    }
}

}  // namespace
