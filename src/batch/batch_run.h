#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/gif_animation.h"
#include "batch/outputs.h"
#include "batch/progress.h"
#include "batch/run_settings.h"
#include "batch/state_file.h"
#include "evolution/evolution_loop.h"
#include "evolution/fit_circles.h"
#include "image/pixel_image.h"

// One picture's run of the batch tool: the engine's own loop on the working target, or the fitting
// method's steps, driven by a host that applies the stop conditions and reports progress, and the outputs
// written when it ends.

enum class RunEnd {
    Finished,     // a stop condition was reached
    Interrupted,  // by a signal
    Failed,       // an output could not be written; the reason has been printed
};

class CBatchRun final : public CEvolutionHostInterface {
public:
    // target must outlive the run. pictureName names the picture in messages and in the genome file.
    CBatchRun(std::string pictureName, const CPixelImage& target, const RunSettings& settings, PictureOutputs outputs);

    // Sets up the method's state (for the evolution the process-wide one): fresh from the seed, or the
    // resumed state, which must belong to this target (CheckBelongs) and then sets the method. Then runs
    // the evolution's loop or the fit's steps until a stop condition or a signal, and writes every output.
    RunEnd Run(const BatchState* resumed);

    // The input picture's own size, for the genome file; 0 x 0 when not given.
    void SetPictureSize(int32_t width, int32_t height)
    {
        pictureWidth = width;
        pictureHeight = height;
    }

    // After an interrupted run, failed or not, the state file that continues it (--state, or one written
    // for the purpose next to the first output); empty when none could be kept.
    const std::string& StateToResume() const { return stateToResume; }

    // Empty when state was made on this working target and, for a fit, holds circles a fit makes on it;
    // otherwise why not.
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
    // The log and the state, as at a checkpoint; false when either could not be written.
    bool WriteCheckpoint();
    // Every output, each whether or not another failed: the log and the state first.
    void WriteOutputs();
    bool WriteGenome(const std::string& path, std::string& reason) const;
    bool FramesStepped() const;
    void StartFrames();
    bool FrameDue(Clock::time_point now) const;
    void TakeFrame();
    void WriteFrame(const CPixelImage& frame);
    void Wrote(const std::string& path);
    std::string WrittenList() const;
    void KeepStateToResume();
    void KeepResumedLog(int64_t resumedIteration);
    void RunFit(const BatchState* resumed);
    // The best's score: the evolution's, or the fitting method's squared error over the three channels,
    // the measure it lowers with each new best; and the error figure of a score: the status text's, or for
    // a fit the root mean squared error over R, G and B.
    int64_t BestScore() const;
    double ErrorFigure(int64_t score) const;
    // The best's circles and, during the run, its rendering.
    std::vector<Circle> BestCircles() const;
    const CPixelImage& BestRendering() const;

    std::string pictureName;
    const CPixelImage& target;
    RunSettings settings;
    PictureOutputs outputs;
    CProgressReport progress;
    std::unique_ptr<CPixelImage> rendering;
    std::unique_ptr<CCircleFit> fit;  // the fitting method's state, when it runs
    uint64_t fingerprint = 0;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;

    // The run's count, which unlike the engine's 32-bit counter never wraps, and its value after the
    // iteration that found the current best.
    int64_t runIteration = 0;
    int64_t bestIteration = 0;
    int64_t iterationsThisRun = 0;
    bool firstQuery = true;
    bool errorReached = false;
    bool failed = false;
    Clock::time_point start;
    Clock::time_point nextReport;
    Clock::time_point nextCheckpoint;
    std::unique_ptr<CGifAnimation> animation;
    std::unique_ptr<CPixelImage> frameImage;
    double frameSeconds = 0;
    int64_t framesTaken = 0;
    int64_t lastFrameBest = 0;
    std::vector<std::string> writtenFiles;
    int64_t framesWritten = 0;
    std::string stateToResume;
    std::string logText;
    double logSecondsOffset = 0;
};
