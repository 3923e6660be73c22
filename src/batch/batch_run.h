#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

#include "batch/progress.h"
#include "batch/state_file.h"
#include "evolution/evolution_loop.h"
#include "image/pixel_image.h"

// One picture's run of the batch tool: the working target, the engine's own loop driven by a host that
// applies the stop conditions and reports progress, and the outputs written when it ends.

// The one form of every error line: "velquin-batch: FILE: REASON", or without the file when none is at
// fault, on standard error.
void PrintProblem(const std::string& file, const std::string& reason);

// Set by the SIGINT and SIGTERM handler; the run ends after the current iteration.
extern volatile std::sig_atomic_t batchStopSignal;
void InstallStopSignalHandlers();

// Any bound left at 0 (error below 0) is not applied; the first one reached ends the run.
struct StopConditions {
    int64_t iterations = 0;  // iterations in this process
    double seconds = 0;      // elapsed in this process
    double error = -1;       // the status text's error figure at or below this
    int64_t stall = 0;       // iterations without a new best
};

// How the working target is made from the picture.
struct WorkingSizeRule {
    int32_t width = 0;  // both 0: the picture halved, as the demo does
    int32_t height = 0;
    int32_t maxSide = 0;  // above 0: the longer side becomes this, the other keeps the proportion
};

// Reads the picture and resizes it into the working target with ImageProcessor::Resize.
std::unique_ptr<CPixelImage> MakeWorkingTarget(const std::string& path, const WorkingSizeRule& rule,
                                               std::string& reason);

// Files written for one picture; an empty name is not written.
struct PictureOutputs {
    std::string out;  // the best rendering (PNG, BMP or PPM), scale times the working size
    int32_t scale = 1;
    std::string difference;  // |best rendering - target| at working size
    std::string frames;      // a folder: every new best as frame-<iteration>.png
    std::string genome;      // .json, or .txt for the listing lines
    std::string log;         // CSV: iteration, seconds, best score, error per new best; a resumed run
                             // keeps the lines of the run it continues
    std::string state;       // the whole state, at the end and every checkpointSeconds
    double checkpointSeconds = 0;
};

struct RunSettings {
    StopConditions stop;
    uint32_t seed = 0;
    FILE* progressStream = stderr;
    ProgressMode progressMode = ProgressMode::Quiet;
};

enum class RunEnd {
    Finished,     // a stop condition was reached
    Interrupted,  // by a signal
    Failed,       // an output could not be written; the reason has been printed
};

class CBatchRun final : public CEvolutionHostInterface {
public:
    // target must outlive the run. pictureName names the picture in messages and in the genome file.
    CBatchRun(std::string pictureName, const CPixelImage& target, const RunSettings& settings, PictureOutputs outputs);

    // Sets up the process-wide evolution state: fresh from the seed, or the resumed state, which must
    // belong to this target (CheckBelongs). Then runs the engine's loop until a stop condition or a
    // signal, and writes every output.
    RunEnd Run(const BatchState* resumed);

    // Empty when state was made on this working target; otherwise why not.
    std::string CheckBelongs(const BatchState& state) const;

    // The state as it stands, for the state file.
    BatchState CurrentState() const;

    void ShowNewBest() override;
    void ShowStatus() override {}
    bool StopRequested() override;

private:
    using Clock = std::chrono::steady_clock;

    double Elapsed(Clock::time_point now) const;
    ProgressFigures Figures(Clock::time_point now) const;
    bool ErrorReached() const;
    void Fail(const std::string& file, const std::string& reason);
    bool WriteState();
    bool WriteOutputs();
    bool WriteGenome(const std::string& path, std::string& reason) const;
    void KeepResumedLog(int32_t resumedIteration);

    std::string pictureName;
    const CPixelImage& target;
    RunSettings settings;
    PictureOutputs outputs;
    CProgressReport progress;
    std::unique_ptr<CPixelImage> rendering;
    uint64_t fingerprint = 0;

    int32_t bestIteration = 0;
    int64_t iterationsThisRun = 0;
    bool firstQuery = true;
    bool errorReached = false;
    bool failed = false;
    Clock::time_point start;
    Clock::time_point nextReport;
    Clock::time_point nextCheckpoint;
    std::string logText;
    double logSecondsOffset = 0;
};
