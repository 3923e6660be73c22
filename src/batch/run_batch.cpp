/*
 * Carries out a whole command: either one rendering of a saved genome, or a run for each input
 * picture in turn. RunBatch first checks the outputs, every picture and any state to resume, then
 * makes folders and clears old temporary files, and only then starts the runs. All pictures share
 * one RunSettings, which a resumed state partly overrides. A failed or interrupted run ends the
 * batch, with hints on how to go on, and its outcome becomes the exit status.
 */
#include "batch/run_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "batch/atomic_file.h"
#include "batch/batch_run.h"
#include "batch/platform.h"
#include "batch/problem_line.h"
#include "batch/render_genome.h"
#include "batch/state_file.h"
#include "batch/stop_signal.h"
#include "batch/working_size.h"
#include "evolution/fitness.h"

namespace {

bool EnsureFolder(const std::string& folder)
{
    // An empty name means that no folder was asked for. errno is meaningful only after MakeFolder
    // has failed, so the order of these tests matters.
    if (folder.empty() || MakeFolder(folder) || errno == EEXIST)
        return true;
    PrintProblem(folder, std::string("cannot create the folder: ") + std::strerror(errno));
    return false;
}

const char* MethodName(BatchMethod method)
{
    return method == BatchMethod::Fit ? "fit" : "evolve";
}

// A resumed run keeps its state's method and circle bound: anything else would not continue it.
std::string ResumeContradiction(const BatchOptions& options, const BatchState& state)
{
    // Only options given on the command line can contradict the state; defaults are silently
    // replaced by the state's values in RunBatch.
    if (options.methodGiven && options.method != state.method)
        return std::string("--method ") + MethodName(options.method) + " contradicts the state, made by --method " +
               MethodName(state.method);
    if (!options.circlesGiven)
        return "";
    if (state.method != BatchMethod::Fit)
        return "--circles applies to --method fit only, and the state was made by --method evolve";
    // A limit of 0 stands for no bound, so --circles 500 on such a state is refused with "bound of
    // none".
    if (static_cast<uint64_t>(options.circles) != state.fit.circleLimit)
        return "--circles " + std::to_string(options.circles) + " contradicts the state's bound of " +
               (state.fit.circleLimit == 0 ? std::string("none") : std::to_string(state.fit.circleLimit));
    return "";
}

// A run killed while it wrote an output (SIGKILL, a power cut) leaves its temporary file; the next run
// with that output removes it and says so.
void RemoveStaleFiles(const BatchOptions& options)
{
    std::vector<std::string> removed;
    auto add = [&removed](std::vector<std::string> found) {
        removed.insert(removed.end(), found.begin(), found.end());
    };
    for (const std::string& input : options.inputs) {
        const PictureOutputs outputs = OutputsFor(options.outputs, options.outDir, input);
        for (const OutputEntry& entry : kOutputTable) {
            // The table holds pointers to members, so an output added to it is covered here too.
            // An empty name is an output that wasn't asked for.
            const std::string& name = outputs.*entry.member;
            if (name.empty())
                continue;
            if (entry.kind == OutputKind::Folder) {
                // A folder of frames has many possible names, so a pattern is matched.
                // "frame-.png" is 10 characters long, so the length test asks for something
                // between the prefix and the ending, as in "frame-1.png".
                add(RemoveStaleTemporaryFiles(name, [](const std::string& file) {
                    return file.rfind("frame-", 0) == 0 && file.size() > 10 && file.ends_with(".png");
                }));
            } else {
                // For a single file only its exact name matches, which leaves the temporary files
                // of other outputs in the same folder alone.
                const std::string last = NameOf(name);
                add(RemoveStaleTemporaryFiles(FolderOf(name),
                                              [&last](const std::string& file) { return file == last; }));
            }
        }
    }
    if (!options.quiet)
        for (const std::string& file : removed)
            std::fprintf(stderr, "velquin-batch: removed %s, an unfinished file of an earlier run\n", file.c_str());
}

}  // namespace

int RunBatch(const BatchOptions& options)
{
    // Comes before the branch so that it covers a rendering as well as the runs.
    IgnoreWriteSignals();
    if (!options.render.empty())
        return RenderGenomeFile(options);
    if (!CheckOutputsWritable(options.outputs, options.outDir, options.inputs, options.resume))
        return 1;

    // Every picture and the resumed state are checked before anything is written, so that a bad one
    // leaves no output behind. Only the first working target is kept; the others are read again in turn.
    std::unique_ptr<CPixelImage> firstTarget;
    int32_t firstWidth = 0;
    int32_t firstHeight = 0;
    for (const std::string& input : options.inputs) {
        std::string reason;
        int32_t width = 0;
        int32_t height = 0;
        std::unique_ptr<CPixelImage> target = MakeWorkingTarget(input, options.size, reason, &width, &height);
        if (!target) {
            PrintProblem(input, reason);
            return 1;
        }
        // A scale of 1 can't enlarge the picture. The size matters only for an input that has a
        // picture output, so a problem without one is ignored.
        if (options.outputs.scale > 1) {
            const PictureOutputs named = OutputsFor(options.outputs, options.outDir, input);
            reason = ScaledSizeProblem(target->width, target->height, options.outputs.scale);
            if (!named.out.empty() && !reason.empty()) {
                PrintProblem(named.out, reason);
                return 1;
            }
        }
        if (!firstTarget) {
            firstTarget = std::move(target);
            firstWidth = width;
            firstHeight = height;
        }
    }

    RunSettings settings;
    settings.stop = options.stop;
    settings.progressStream = stderr;
    settings.progressMode = options.quiet ? ProgressMode::Quiet : ProgressModeFor(stderr);
    // Chosen once, so all the pictures of a batch share the seed. It is printed before each run
    // unless quiet, which lets a time-based seed be known afterwards.
    settings.seed = options.seedGiven ? options.seed : static_cast<uint32_t>(std::time(nullptr));
    settings.method = options.method;
    settings.circleLimit = options.circlesGiven ? static_cast<uint64_t>(options.circles) : 0;
    // Only the automatic count is capped here; a given count is taken as it is.
    settings.fitThreads = options.threads > 0 ? options.threads : std::min(FitnessUsableCores(), kMaxFitnessThreads);

    BatchState resumed;
    if (!options.resume.empty()) {
        std::string reason;
        if (!ReadStateFile(options.resume, resumed, reason)) {
            PrintProblem(options.resume, reason);
            return 1;
        }
        // A throwaway run with no outputs, made only to ask whether the state belongs to the first
        // picture; it is never started.
        CBatchRun probe(options.inputs[0], *firstTarget, settings, PictureOutputs{});
        reason = probe.CheckBelongs(resumed);
        if (!reason.empty()) {
            PrintProblem(options.resume, reason + " (" + options.inputs[0] + ")");
            return 1;
        }
        reason = ResumeContradiction(options, resumed);
        if (!reason.empty()) {
            PrintProblem(options.resume, reason);
            return 1;
        }
        // Taken over only after ResumeContradiction has compared the state with the options. The
        // stop conditions still come from the command line, so a resumed run can be given a new
        // bound.
        settings.seed = resumed.seed;
        settings.method = resumed.method;
        settings.circleLimit = resumed.fit.circleLimit;
    }
    // The first change on the disk, after all the checks have passed. The folders come before
    // RemoveStaleFiles, which looks inside them.
    if (!EnsureFolder(options.outputs.frames) || !EnsureFolder(options.outDir))
        return 1;
    RemoveStaleFiles(options);

    // Without a given count the evaluator keeps its own setting; settings.fitThreads already has
    // its value either way.
    if (options.threads > 0)
        SetFitnessThreads(options.threads);
    InstallStopSignalHandlers();
    for (size_t index = 0; index < options.inputs.size(); ++index) {
        const std::string& input = options.inputs[index];
        // The move leaves firstTarget null, so only the first picture uses the image from the
        // checks. Later ones are read again below, and one that has become unreadable since then
        // still ends the batch.
        std::unique_ptr<CPixelImage> target = std::move(firstTarget);
        int32_t pictureWidth = firstWidth;
        int32_t pictureHeight = firstHeight;
        if (!target) {
            std::string reason;
            target = MakeWorkingTarget(input, options.size, reason, &pictureWidth, &pictureHeight);
            if (!target) {
                PrintProblem(input, reason);
                return 1;
            }
        }
        // Lines short enough for an 80-column terminal, the picture's name aside.
        if (!options.quiet) {
            std::fprintf(stderr,
                         "%s: %d x %d, seed %u%s\nworking size %d x %d (--max-side N or --size WxH to change)\n",
                         input.c_str(), pictureWidth, pictureHeight, settings.seed,
                         options.resume.empty() ? "" : " (resumed)", target->width, target->height);
            const StopConditions& stop = settings.stop;
            // An error bound of 0 is a real condition, so only a negative one means unset; for the
            // other three, 0 means unset as well.
            if (stop.iterations <= 0 && stop.seconds <= 0 && stop.error < 0 && stop.stall <= 0)
                std::fprintf(stderr, "no --seconds, --iterations, --error or --stall: runs until Ctrl-C\n");
        }
        // The run is declared after target and so is destroyed before the image it was given.
        CBatchRun run(input, *target, settings, OutputsFor(options.outputs, options.outDir, input));
        run.SetPictureSize(pictureWidth, pictureHeight);
        // A null state starts afresh.
        const RunEnd end = run.Run(options.resume.empty() ? nullptr : &resumed);
        switch (end) {
            case RunEnd::Failed:
            case RunEnd::Interrupted:
                // An interrupted run, failed or not, says how to continue it when a state was kept.
                if (!options.quiet && !run.StateToResume().empty()) {
                    // The note is filled in by ResumeCommand and printed only if it has something
                    // to say.
                    std::string note;
                    const std::string command = ResumeCommand(options, input, run.StateToResume(), &note);
                    std::fprintf(stderr, "continue with: %s\n", command.c_str());
                    if (!note.empty())
                        std::fprintf(stderr, "%s\n", note.c_str());
                }
                // The pictures after this one were never started: name them, and how to run them.
                if (!options.quiet && index + 1 < options.inputs.size()) {
                    // Starts one past the current picture: stopped at index 0 of three, it holds
                    // the second and third.
                    const std::vector<std::string> rest(options.inputs.begin() + static_cast<ptrdiff_t>(index) + 1,
                                                        options.inputs.end());
                    std::string names;
                    for (const std::string& picture : rest)
                        names += (names.empty() ? "" : ", ") + picture;
                    std::fprintf(stderr, "not started: %s; run them with: %s\n", names.c_str(),
                                 RestCommand(options, rest).c_str());
                }
                // A stop by a signal follows the shell's convention: SIGINT is 2, so Ctrl-C gives
                // 130.
                return end == RunEnd::Failed ? 1 : 128 + batchStopSignal;
            case RunEnd::Finished:
                break;
        }
    }
    return 0;
}
