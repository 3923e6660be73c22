/*
 * Runs one picture from start to written outputs, with either the circle fit or the evolution
 * engine as the method. Run sets up or restores the method and then iterates: StopRequested counts
 * iterations, checks the bounds and takes reports, frames and checkpoints as they fall due, and
 * ShowNewBest records each improvement. While fit is set it answers for the best score and
 * circles, otherwise the evolution does. A failed write sets one shared flag that ends the
 * iterations, yet WriteOutputs still tries the other outputs. A state to resume must pass
 * CheckBelongs before Run is called.
 */
#include "batch/batch_run.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>

#include "batch/atomic_file.h"
#include "batch/genome_json.h"
#include "batch/gif_animation.h"
#include "batch/picture_files.h"
#include "batch/platform.h"
#include "batch/problem_line.h"
#include "batch/stop_signal.h"
#include "evolution/evolution_snapshot.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "evolution/genome_text.h"
#include "evolution/random_source.h"
#include "image_processor/image_processor.h"

namespace {

// Also the mark by which KeepResumedLog knows a log as its own: with a changed header, older logs
// are replaced instead of continued. logText does not include it.
constexpr const char* kLogHeader = "iteration,seconds,best_score,error\n";

}  // namespace

CBatchRun::CBatchRun(std::string pictureName, const CPixelImage& target, const RunSettings& settings,
                     PictureOutputs outputs)
    : pictureName(std::move(pictureName)),
      target(target),
      settings(settings),
      outputs(std::move(outputs)),
      progress(settings.progressStream, settings.progressMode),
      rendering(std::make_unique<CPixelImage>(target.width, target.height, Rgb, false)),
      fingerprint(PictureFingerprint(target))
{}

std::string CBatchRun::CheckBelongs(const BatchState& state) const
{
    // The size is compared first because the user can put it right: the message names the --size
    // to give. An empty result means that the state fits.
    if (state.width != static_cast<uint32_t>(target.width) || state.height != static_cast<uint32_t>(target.height))
        return "the state belongs to a working size of " + std::to_string(state.width) + " x " +
               std::to_string(state.height) + ", not " + std::to_string(target.width) + " x " +
               std::to_string(target.height) + " (give --size " + std::to_string(state.width) + "x" +
               std::to_string(state.height) + ")";
    if (state.pictureFingerprint != fingerprint)
        return "the state belongs to another picture";
    if (state.method == BatchMethod::Fit)
        for (const Circle& circle : state.fit.circles)
            if (!FitCanMake(circle, target.width, target.height))
                return "corrupt: it holds a circle the fitting method does not make";
    return "";
}

BatchState CBatchRun::CurrentState() const
{
    BatchState state;
    state.width = static_cast<uint32_t>(target.width);
    state.height = static_cast<uint32_t>(target.height);
    state.pictureFingerprint = fingerprint;
    state.seed = settings.seed;
    state.bestIteration = bestIteration;
    state.iteration = runIteration;
    state.method = settings.method;
    // The two methods store different things: the fit its circles, limit and refit position, the
    // evolution a snapshot of the engine. Elapsed time is not stored; a resumed run takes it from
    // its log.
    if (fit) {
        state.fit.circleLimit = settings.circleLimit;
        state.fit.refitCursor = fit->RefitCursor();
        state.fit.circles = fit->Circles();
    } else {
        state.evolution = TakeEvolutionSnapshot();
    }
    return state;
}

double CBatchRun::Elapsed(Clock::time_point now) const
{
    return std::chrono::duration<double>(now - start).count();
}

int64_t CBatchRun::BestScore() const
{
    return fit ? fit->SquaredError() : bestScore;
}

double CBatchRun::ErrorFigure(int64_t score) const
{
    // Widened before the multiplication, so that a large picture does not overflow 32 bits. For
    // the fit the score is the sum of squared errors over three channels: 100 x 100 pixels and a
    // score of 3,000,000 give the root of 3,000,000 / 30,000, which is 10.
    const int64_t pixels = static_cast<int64_t>(target.width) * target.height;
    if (fit)
        return std::sqrt(static_cast<double>(score) / (3.0 * static_cast<double>(pixels)));
    return StatusError(score, pixels);
}

std::vector<Circle> CBatchRun::BestCircles() const
{
    if (fit)
        return fit->Circles();
    return std::vector<Circle>(bestGenome.circles, bestGenome.circles + kCircleCount);
}

const CPixelImage& CBatchRun::BestRendering() const
{
    // The evolution's image holds its latest candidate. That is the best one inside ShowNewBest,
    // which is where this is called; at other times the best circles have to be rendered anew.
    return fit ? fit->Rendering() : *rendering;
}

bool CBatchRun::ErrorReached() const
{
    const int64_t score = BestScore();
    // A negative bound means none. Before the first score there is nothing to compare, so an unset
    // score does not count as reached.
    return settings.stop.error >= 0 && score != kUnsetScore && ErrorFigure(score) <= settings.stop.error;
}

ProgressFigures CBatchRun::Figures(Clock::time_point now) const
{
    ProgressFigures figures;
    figures.iteration = runIteration;
    figures.iterationsThisRun = iterationsThisRun;
    figures.seconds = Elapsed(now);
    figures.bestScore = BestScore();
    if (fit)
        figures.worstError = 255;
    figures.error = figures.bestScore == kUnsetScore ? 0 : ErrorFigure(figures.bestScore);
    if (settings.stop.iterations > 0)
        figures.fraction = static_cast<double>(iterationsThisRun) / static_cast<double>(settings.stop.iterations);
    // The bound nearest to being reached gives the fraction: 500 of 1000 iterations and 45 of 60
    // seconds report 0.75, not 0.5.
    if (settings.stop.seconds > 0 && figures.seconds / settings.stop.seconds > figures.fraction)
        figures.fraction = figures.seconds / settings.stop.seconds;
    return figures;
}

void CBatchRun::Fail(const std::string& file, const std::string& reason)
{
    PrintProblem(file, reason);
    // Marks the run without ending it on the spot: StopRequested returns true at its next call,
    // frames are no longer written, and Run returns Failed even after an interruption.
    failed = true;
}

RunEnd CBatchRun::Run(const BatchState* resumed)
{
    if (resumed != nullptr) {
        settings.method = resumed->method;
        settings.circleLimit = resumed->fit.circleLimit;
    }
    // A fit left from an earlier call would answer for the evolution in BestScore, BestCircles and
    // CurrentState.
    fit.reset();
    if (settings.method == BatchMethod::Fit) {
        RunFit(resumed);
    } else if (resumed != nullptr) {
        RestoreEvolutionSnapshot(resumed->evolution);
        // The seed goes back into the settings so that the genome file and the next state name the
        // one the run began with.
        settings.seed = resumed->seed;
        bestIteration = resumed->bestIteration;
        runIteration = resumed->iteration;
    } else {
        // The demo's start: a fresh state, the seed, and the best genome (all zero) as the first candidate.
        ResetEvolutionState();
        SeedRandom(settings.seed);
        candidate = bestGenome;
        bestIteration = 0;
        runIteration = 0;
        logText.clear();
        logSecondsOffset = 0;
    }
    if (resumed != nullptr)
        KeepResumedLog(resumed->iteration);
    // Bounds on iterations and seconds count this run from zero, while runIteration goes on from
    // the state: resumed at 1000 with --iterations 500, a run ends at 1500.
    iterationsThisRun = 0;
    firstQuery = true;
    // Asked before the first iteration as well, so that a resumed run already within the error
    // bound stops at once.
    errorReached = ErrorReached();
    start = Clock::now();
    nextReport = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(progress.Period()));
    nextCheckpoint =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(outputs.checkpointSeconds));
    StartFrames();
    // StopRequested counts the iteration just made, so it has to be called exactly once per Step.
    // The engine is given *this to make the same calls from its own loop.
    if (fit) {
        while (!StopRequested())
            if (fit->Step())
                ShowNewBest();
    } else if (resumed != nullptr) {
        ContinueEvolution(target, *rendering, *this);
    } else {
        RunEvolution(target, *rendering, *this);
    }

    // Read once: a signal that comes while the outputs are written does not turn a finished run
    // into an interrupted one.
    const bool interrupted = batchStopSignal != 0;
    // The state to continue from before the pictures, whose writing a second signal may cut short; kept
    // after a failed side output too.
    if (interrupted)
        KeepStateToResume();
    // After a failed side output too: every other output is still written.
    WriteOutputs();
    // The named state counts if any write of it succeeded: after a failed last write an earlier
    // checkpoint is still in place and can be continued from.
    if (!outputs.state.empty() &&
        std::find(writtenFiles.begin(), writtenFiles.end(), outputs.state) == writtenFiles.end())
        stateToResume.clear();
    progress.Finish(Figures(Clock::now()), failed ? "failed" : interrupted ? "interrupted" : "done", WrittenList());
    if (failed)
        return RunEnd::Failed;
    return interrupted ? RunEnd::Interrupted : RunEnd::Finished;
}

void CBatchRun::RunFit(const BatchState* resumed)
{
    FitSettings fitSettings;
    fitSettings.seed = resumed != nullptr ? resumed->seed : settings.seed;
    fitSettings.threads = settings.fitThreads;
    fitSettings.circleLimit = static_cast<size_t>(settings.circleLimit);
    fit = std::make_unique<CCircleFit>(target, fitSettings);
    if (resumed != nullptr) {
        // CheckBelongs and the state's decoding have refused every state the fit could not have reached.
        fit->Restore(resumed->fit.circles, resumed->iteration, static_cast<size_t>(resumed->fit.refitCursor));
        settings.seed = resumed->seed;
        bestIteration = resumed->bestIteration;
        runIteration = resumed->iteration;
    } else {
        bestIteration = 0;
        runIteration = 0;
        logText.clear();
        logSecondsOffset = 0;
    }
}

void CBatchRun::ShowNewBest()
{
    // Called inside the iteration that found it, before the count advances.
    bestIteration = runIteration + 1;
    // Kept in a flag because the error changes with a new best alone, so StopRequested need not
    // work it out after each iteration.
    errorReached = ErrorReached();
    if (!outputs.log.empty()) {
        char line[128];
        const int64_t score = BestScore();
        // The seconds run on across a resumed run: a best found 3.25 s into one whose old log
        // ended at 60 s is logged at 63.250.
        std::snprintf(line, sizeof line, "%" PRId64 ",%.3f,%" PRId64 ",%.3f\n", bestIteration,
                      logSecondsOffset + Elapsed(Clock::now()), score, ErrorFigure(score));
        logText += line;
    }
    if (!outputs.frames.empty() && !failed && !FramesStepped())
        WriteFrame(BestRendering());
}

bool CBatchRun::FramesStepped() const
{
    // Looks at what was asked for, not at frameSeconds, which StartFrames also sets for a GIF
    // without --frame-every. With --gif and --frames and no step, the PNG frames thus still follow
    // each new best.
    return outputs.frameEverySeconds > 0 || outputs.frameEveryIterations > 0;
}

void CBatchRun::WriteFrame(const CPixelImage& frame)
{
    char name[48];
    // Nine digits with leading zeros keep the names in the order of iterations when sorted: a best
    // at 1200 gives frame-000001200.png.
    std::snprintf(name, sizeof name, "/frame-%09" PRId64 ".png", bestIteration);
    const std::string path = outputs.frames + name;
    std::string reason;
    if (WritePicture(path, frame, reason, PngCompression::Fast))
        ++framesWritten;
    else
        Fail(path, reason);
}

void CBatchRun::StartFrames()
{
    animation.reset();
    frameSeconds = outputs.frameEverySeconds;
    if (frameSeconds <= 0 && outputs.frameEveryIterations <= 0 && !outputs.gif.empty())
        frameSeconds = kDefaultGifFrameSeconds;
    framesTaken = 0;
    lastFrameBest = bestIteration;
    if (!outputs.gif.empty()) {
        // The GIF opens with the starting best. TakeFrame counts it, so the next timed frame is
        // due after one full step.
        animation = std::make_unique<CGifAnimation>(target.width, target.height);
        TakeFrame();
    }
}

bool CBatchRun::FrameDue(Clock::time_point now) const
{
    // The count of this run decides, and 0 is excluded because it is a multiple of every step. By
    // seconds, at 0.25 s with 4 frames taken the next is due at 1.00 s; if it is taken at 1.10 s,
    // the one after is still due at 1.25 s.
    if (outputs.frameEveryIterations > 0)
        return iterationsThisRun > 0 && iterationsThisRun % outputs.frameEveryIterations == 0;
    // Due at even steps from the start, so that a late frame does not delay the ones after it.
    return frameSeconds > 0 && Elapsed(now) >= frameSeconds * static_cast<double>(framesTaken);
}

void CBatchRun::TakeFrame()
{
    ++framesTaken;
    // The best circles rendered, whatever found them: the evolution's own rendering holds the last
    // candidate.
    if (!frameImage)
        frameImage = std::make_unique<CPixelImage>(target.width, target.height, Rgb, false);
    const std::vector<Circle> circles = BestCircles();
    RenderCircles(circles.data(), circles.size(), target, *frameImage);
    if (animation)
        animation->Offer(*frameImage);
    // The frame is counted, and offered to the GIF, even when nothing improved. A PNG is named
    // after its best, so without a new one the same file would be written again.
    if (!outputs.frames.empty() && FramesStepped() && bestIteration != lastFrameBest && !failed)
        WriteFrame(*frameImage);
    lastFrameBest = bestIteration;
}

bool CBatchRun::StopRequested()
{
    // Asked once before the first iteration and after each one.
    if (firstQuery) {
        firstQuery = false;
    } else {
        ++iterationsThisRun;
        ++runIteration;
    }
    if (batchStopSignal != 0 || failed || errorReached)
        return true;
    const StopConditions& stop = settings.stop;
    if (stop.iterations > 0 && iterationsThisRun >= stop.iterations)
        return true;
    // Both counts come from the state in a resumed run, so a stall goes on across the
    // interruption: at iteration 1500 with the best at 1000, --stall 500 stops.
    if (stop.stall > 0 && runIteration - bestIteration >= stop.stall)
        return true;
    const Clock::time_point now = Clock::now();
    if (stop.seconds > 0 && Elapsed(now) >= stop.seconds)
        return true;
    if (settings.progressMode != ProgressMode::Quiet && now >= nextReport) {
        progress.Report(Figures(now));
        // Counted from now, not from the planned time, so a slow iteration is followed by one
        // report and not by several catching up.
        nextReport =
            now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(progress.Period()));
    }
    if ((animation || FramesStepped()) && FrameDue(now)) {
        TakeFrame();
        if (failed)
            return true;
    }
    if (outputs.checkpointSeconds > 0 && now >= nextCheckpoint) {
        if (!WriteCheckpoint())
            return true;
        // The wait begins when the writing is over, so a slow disk cannot fill the run with
        // checkpoints.
        nextCheckpoint = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(outputs.checkpointSeconds));
    }
    return false;
}

void CBatchRun::KeepResumedLog(int64_t resumedIteration)
{
    // The log of the run being continued, up to the resumed state: lines past it came from iterations
    // that were made after that state was saved and are made again now. Its seconds go on from its
    // last line. A file that is not such a log is replaced.
    logText.clear();
    logSecondsOffset = 0;
    if (outputs.log.empty())
        return;
    FILE* file = OpenPath(outputs.log, "rb");
    if (file == nullptr)
        return;
    std::string content;
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, count);
    std::fclose(file);
    if (content.rfind(kLogHeader, 0) != 0)
        return;
    size_t start = std::strlen(kLogHeader);
    while (start < content.size()) {
        const size_t end = content.find('\n', start);
        if (end == std::string::npos)
            break;
        long long lineIteration = 0;
        double seconds = 0;
        long long score = 0;
        double error = 0;
        const std::string line = content.substr(start, end - start);
        // Iterations rise from line to line, so the first one past the state ends the copy: with a
        // state at 1000 and lines at 400, 900 and 1200, the first two stay and the seconds go on
        // from those of 900. The file itself is left alone until WriteCheckpoint replaces it.
        if (std::sscanf(line.c_str(), "%lld,%lf,%lld,%lf", &lineIteration, &seconds, &score, &error) != 4 ||
            lineIteration > resumedIteration)
            break;
        logText += line + "\n";
        logSecondsOffset = seconds;
        start = end + 1;
    }
}

bool CBatchRun::WriteCheckpoint()
{
    // The log first: a kill between the two leaves a log that runs past the state, whose extra lines a
    // resumed run drops, never one that lacks lines the state has already passed.
    std::string reason;
    bool written = true;
    if (!outputs.log.empty()) {
        if (WriteBytesAtomically(outputs.log, kLogHeader + logText, reason)) {
            Wrote(outputs.log);
        } else {
            Fail(outputs.log, reason);
            written = false;
        }
    }
    if (!outputs.state.empty()) {
        // Tried even after the log failed. StopRequested calls this after advancing the count, so
        // the state holds an iteration that is complete.
        if (WriteBytesAtomically(outputs.state, EncodeState(CurrentState()), reason)) {
            Wrote(outputs.state);
        } else {
            Fail(outputs.state, reason);
            written = false;
        }
    }
    return written;
}

void CBatchRun::Wrote(const std::string& path)
{
    if (std::find(writtenFiles.begin(), writtenFiles.end(), path) == writtenFiles.end())
        writtenFiles.push_back(path);
}

std::string CBatchRun::WrittenList() const
{
    // In the order of the outputs' table, whatever order they were written in; other files after them.
    std::vector<std::string> ordered;
    for (const OutputEntry& entry : kOutputTable) {
        const std::string& name = outputs.*entry.member;
        if (std::find(writtenFiles.begin(), writtenFiles.end(), name) != writtenFiles.end())
            ordered.push_back(name);
    }
    for (const std::string& file : writtenFiles)
        if (std::find(ordered.begin(), ordered.end(), file) == ordered.end())
            ordered.push_back(file);
    std::string list;
    for (const std::string& file : ordered)
        list += (list.empty() ? "; wrote " : ", ") + file;
    if (framesWritten > 0)
        list += (list.empty() ? "; wrote " : ", ") + std::to_string(framesWritten) + " frame" +
                (framesWritten == 1 ? "" : "s") + " in " + outputs.frames;
    return list.empty() ? "; wrote nothing" : list;
}

void CBatchRun::KeepStateToResume()
{
    if (!outputs.state.empty()) {
        stateToResume = outputs.state;  // once written with the other outputs
        return;
    }
    // Named after the first output file, or the picture in the current folder.
    std::string path = StemOf(pictureName) + kDefaultOutputSuffix + ".state";
    for (const std::string* file : {&outputs.out, &outputs.genome, &outputs.difference, &outputs.log}) {
        if (!file->empty()) {
            const std::string folder = FolderOf(*file);
            // For "shots/cat.png" the folder goes back in front as "shots/"; "." is left out, and
            // "/" gets no second slash.
            path = (folder == "." ? "" : folder == "/" ? folder : folder + "/") + StemOf(*file) + ".state";
            break;
        }
    }
    // When the name is already an output's or the picture's own, no state is kept, because one of
    // the two would replace the other.
    for (const std::string* file : {&outputs.out, &outputs.genome, &outputs.difference, &outputs.log, &pictureName})
        if (*file == path)
            return;
    // An existing file is written over only when it is a state itself, of an earlier interrupted run.
    BatchState existing;
    std::string reason;
    if (NameExists(path) && !ReadStateFile(path, existing, reason)) {
        // Printed without Fail, so the run still ends as interrupted and not as failed.
        PrintProblem(path, "exists and is no state file; no state was kept to continue from");
        return;
    }
    if (!WriteBytesAtomically(path, EncodeState(CurrentState()), reason)) {
        PrintProblem(path, reason + "; no state was kept to continue from");
        return;
    }
    Wrote(path);
    stateToResume = path;
}

bool CBatchRun::WriteGenome(const std::string& path, std::string& reason) const
{
    std::string text;
    const std::vector<Circle> best = BestCircles();
    if (HasExtension(path, "txt")) {
        FormatCircleListing(best.data(), best.size(), text);
    } else {
        GenomeDocument document;
        document.picture = pictureName;
        document.pictureWidth = pictureWidth;
        document.pictureHeight = pictureHeight;
        document.width = target.width;
        document.height = target.height;
        document.seed = settings.seed;
        document.iteration = runIteration;
        document.bestScore = BestScore();
        document.error = ErrorFigure(BestScore());
        document.circles = best;
        text = EncodeGenomeJson(document);
    }
    return WriteBytesAtomically(path, text, reason);
}

void CBatchRun::WriteOutputs()
{
    // What a resumed run needs first, then the genome, and the pictures, which take longest, last.
    WriteCheckpoint();
    std::string reason;
    if (!outputs.genome.empty()) {
        if (WriteGenome(outputs.genome, reason))
            Wrote(outputs.genome);
        else
            Fail(outputs.genome, reason);
    }

    // The best circles rendered again: the evolution's rendering image holds the last candidate, or a
    // difference image.
    const std::vector<Circle> circles = BestCircles();
    CPixelImage best(target.width, target.height, Rgb, false);
    RenderCircles(circles.data(), circles.size(), target, best);
    if (!outputs.difference.empty()) {
        CPixelImage difference(target.width, target.height, Rgb, false);
        ImageProcessor::AbsoluteDifference(&best, &target, &difference);
        if (WritePicture(outputs.difference, difference, reason))
            Wrote(outputs.difference);
        else
            Fail(outputs.difference, reason);
    }
    if (!outputs.out.empty()) {
        bool written;
        if (outputs.scale > 1) {
            // Every circle field but the colours scaled: an approximation of the picture at the larger
            // size, since the circles' edges fall on the larger grid.
            const int32_t scale = outputs.scale;
            std::vector<Circle> scaled = circles;
            for (Circle& circle : scaled) {
                // The product is formed in 64 bits, since signed overflow in 32 is undefined. At
                // --scale 4 a circle at x 100 with radius 12 goes to 400 and 48.
                circle.x = static_cast<int32_t>(static_cast<int64_t>(circle.x) * scale);
                circle.y = static_cast<int32_t>(static_cast<int64_t>(circle.y) * scale);
                circle.radius = static_cast<int32_t>(static_cast<int64_t>(circle.radius) * scale);
            }
            // The size was checked before the run; the memory can still run out.
            CPixelImage black(target.width * scale, target.height * scale, Rgb, false);
            CPixelImage large(black.width, black.height, Rgb, false);
            if (black.pixels == nullptr || large.pixels == nullptr) {
                reason = "not enough memory for " + std::to_string(black.width) + " x " + std::to_string(black.height) +
                         " pixels (--scale " + std::to_string(scale) + ")";
                // Left to the common Fail below, so a lack of memory is reported like a failed
                // write and the GIF is still written.
                written = false;
            } else {
                // RenderCircles takes a target beside the image it draws; at this size there is
                // none, so an all-black picture takes its place.
                std::memset(black.pixels, 0, black.PixelByteCount());
                RenderCircles(scaled.data(), scaled.size(), black, large);
                written = WritePicture(outputs.out, large, reason);
            }
        } else {
            written = WritePicture(outputs.out, best, reason);
        }
        if (written)
            Wrote(outputs.out);
        else
            Fail(outputs.out, reason);
    }
    if (animation) {
        // The final best may have come after the last frame taken, so it closes the GIF. The file
        // is written here once, at the end of the run.
        animation->Finish(best);
        if (animation->Write(outputs.gif, reason))
            Wrote(outputs.gif);
        else
            Fail(outputs.gif, reason);
    }
}
