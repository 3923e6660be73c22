#include "app/velquin.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "app/display_text.h"
#include "app/window_layout.h"
#include "capture/bitmap_capture.h"
#include "evolution/evolution_loop.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "evolution/genome_text.h"
#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "image_processor/image_processor.h"

namespace {

// The handler's events at most once per kEventInterval: the loop asks after every iteration, and a look
// at the events can cost nearly as much as an iteration.
class CPacedEvents final : public CApplicationHandlerInterface {
public:
    explicit CPacedEvents(CApplicationHandlerInterface& handler) : handler(handler) {}
    bool PollEvents() override
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook < kEventInterval)
            return false;
        lastLook = now;
        return handler.PollEvents();
    }
    void Prepare() override { handler.Prepare(); }

private:
    CApplicationHandlerInterface& handler;
    std::chrono::steady_clock::time_point lastLook{};
};

// Forwards the loop's call-backs to the application object and its stop query to the given one, with the
// handler's events paced.
class CVelquinHost final : public CEvolutionHostInterface {
public:
    CVelquinHost(CVelquin& application, CApplicationHandlerInterface& handler, CVelquinStopQueryInterface& stopQuery)
        : application(application), handler(handler), stopQuery(stopQuery)
    {}
    void ShowNewBest() override { application.ShowNewBest(); }
    void ShowStatus() override { application.ShowStatus(); }
    bool StopRequested() override
    {
        application.ShowDueDisplay();
        return stopQuery.StopRequested(handler);
    }

private:
    CVelquin& application;
    CPacedEvents handler;
    CVelquinStopQueryInterface& stopQuery;
};

// Ends the loop when the user has closed the window.
class CQuitRequestStopQuery final : public CVelquinStopQueryInterface {
public:
    bool StopRequested(CApplicationHandlerInterface& handler) override { return handler.PollEvents(); }
};

// Memory ran out while setting up for the target picture; its size is given once it is known.
void ReportOutOfMemory(int32_t pictureWidth, int32_t pictureHeight)
{
    if (pictureWidth > 0 && pictureHeight > 0)
        std::printf("error: not enough memory for %s, a picture of %d x %d pixels\n", kTargetPicturePath, pictureWidth,
                    pictureHeight);
    else
        std::printf("error: not enough memory for %s\n", kTargetPicturePath);
}

// The reason comes from the reader itself, so the file is never opened a second time (it may be a FIFO,
// or have changed since).
void ReportUnreadablePicture(const ImageFileFailure& failure)
{
    switch (failure.problem) {
        case ImageFileProblem::CannotOpen:
            std::printf("error: cannot open %s: %s\n", kTargetPicturePath, std::strerror(failure.openError));
            return;
        case ImageFileProblem::NotRegularFile:
            std::printf("error: %s is not a regular file\n", kTargetPicturePath);
            return;
        case ImageFileProblem::OutOfMemory:
            ReportOutOfMemory(failure.width, failure.height);
            return;
        default:
            std::printf(
                "error: %s is not a readable picture (an uncompressed BMP of 24 or 32 bits per pixel is needed)\n",
                kTargetPicturePath);
            return;
    }
}

// An Rgb image with its own buffer, or null when memory runs out.
std::unique_ptr<CPixelImage> MakeRgbImage(int32_t width, int32_t height)
{
    std::unique_ptr<CPixelImage> image(new (std::nothrow) CPixelImage(width, height, Rgb, false));
    if (image == nullptr || image->pixels == nullptr)
        return nullptr;
    return image;
}

// Reads the target picture and halves it into a new working target. Only the halved picture is kept: the
// capture source with its interleaved and planar copies, and the captured copy, are released here, before
// the other working images and the window are made, so that the largest images are never held together
// with them. Returns false after printing the one line that says why. pictureWidth and pictureHeight
// receive the picture's size as soon as it is known.
bool LoadWorkingTarget(std::unique_ptr<CPixelImage>& target, int32_t& pictureWidth, int32_t& pictureHeight)
{
    std::unique_ptr<CBitmapCapture> capture = std::make_unique<CBitmapCapture>(kTargetPicturePath, nullptr);
    if (!capture->Open()) {
        ReportUnreadablePicture(capture->OpenFailure());
        return false;
    }
    // The fitness reads three interleaved bytes per pixel, so only a colour picture can be a target; the
    // working images are half the picture's size and must not be empty.
    if (capture->GetType() != Rgb) {
        std::printf("error: %s is a grey picture; a colour picture is needed\n", kTargetPicturePath);
        return false;
    }
    pictureWidth = capture->GetWidth();
    pictureHeight = capture->GetHeight();
    if (pictureWidth < 2 || pictureHeight < 2) {
        std::printf("error: %s is %d x %d pixels; at least 2 x 2 are needed\n", kTargetPicturePath, pictureWidth,
                    pictureHeight);
        return false;
    }

    std::unique_ptr<CPixelImage> captured = MakeRgbImage(pictureWidth, pictureHeight);
    if (captured == nullptr) {
        ReportOutOfMemory(pictureWidth, pictureHeight);
        return false;
    }
    CPixelImage* destinations[] = {captured.get()};
    if (!capture->CaptureImage(destinations)) {
        std::printf("error: cannot capture %s\n", kTargetPicturePath);
        return false;
    }
    capture.reset();

    const VelquinLayout layout = ComputeLayout(pictureWidth, pictureHeight);
    target = MakeRgbImage(layout.workingWidth, layout.workingHeight);
    if (target == nullptr) {
        ReportOutOfMemory(pictureWidth, pictureHeight);
        return false;
    }
    ImageProcessor::Resize(captured.get(), target.get(), nullptr, true);
    return true;
}

}  // namespace

int CVelquin::Run()
{
    CQuitRequestStopQuery quitRequest;
    return Run(quitRequest);
}

int CVelquin::Run(CVelquinStopQueryInterface& stopQuery)
{
    // The images are made without exceptions and checked; what the standard library and the toolkit
    // underneath allocate may still throw std::bad_alloc, which ends the run with the same line.
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    try {
        return RunWithPicture(stopQuery, pictureWidth, pictureHeight);
    } catch (const std::bad_alloc&) {
        // Unwinding has released the window and the images.
        window = nullptr;
        targetView = differenceView = bestView = statusLabel = listingLabel = nullptr;
        target = rendering = bestRendering = nullptr;
        ReportOutOfMemory(pictureWidth, pictureHeight);
        return 1;
    }
}

int CVelquin::RunWithPicture(CVelquinStopQueryInterface& stopQuery, int32_t& pictureWidth, int32_t& pictureHeight)
{
    std::unique_ptr<CPixelImage> workingTarget;
    if (!LoadWorkingTarget(workingTarget, pictureWidth, pictureHeight))
        return 1;
    const VelquinLayout layout = ComputeLayout(pictureWidth, pictureHeight);
    const int32_t w = layout.workingWidth;
    const int32_t h = layout.workingHeight;
    // Declared after the target so that they are released before it: bestRendering, rendering, target.
    std::unique_ptr<CPixelImage> workingRendering = MakeRgbImage(w, h);
    std::unique_ptr<CPixelImage> workingBestRendering = MakeRgbImage(w, h);
    if (workingRendering == nullptr || workingBestRendering == nullptr) {
        ReportOutOfMemory(pictureWidth, pictureHeight);
        return 1;
    }

    std::unique_ptr<CApplicationHandlerInterface> handler(MakeApplicationHandler());
    handler->Prepare();
    std::unique_ptr<CMainWindowInterface> mainWindow(MakeMainWindow(0, 0, kWindowWidth, kWindowHeight, kWindowTitle));
    if (!mainWindow) {
        // Without a window there is nothing to run.
        std::printf("error: cannot open a window on the display: %s\n", MainWindowFailure());
        return 1;
    }
    window = mainWindow.get();
    window->SetEventHandler(this);

    statusLabel = window->CreateLabel(layout.statusLabel.x, layout.statusLabel.y, layout.statusLabel.width,
                                      layout.statusLabel.height, "", nullptr);
    targetView = window->CreateImageWidget(layout.targetView.x, layout.targetView.y, layout.targetView.width,
                                           layout.targetView.height, nullptr);
    differenceView = window->CreateImageWidget(layout.differenceView.x, layout.differenceView.y,
                                               layout.differenceView.width, layout.differenceView.height, nullptr);
    bestView = window->CreateImageWidget(layout.bestView.x, layout.bestView.y, layout.bestView.width,
                                         layout.bestView.height, nullptr);
    listingLabel = window->CreateLabel(layout.listingLabel.x, layout.listingLabel.y, layout.listingLabel.width,
                                       layout.listingLabel.height, "", nullptr);
    window->Show(nullptr);
    window->SetWidgetImage(targetView, workingTarget.get());

    target = workingTarget.get();
    rendering = workingRendering.get();
    bestRendering = workingBestRendering.get();
    newBestPending = statusPending = false;
    lastShown = {};

    candidate = bestGenome;
    CVelquinHost host(*this, *handler, stopQuery);
    RunEvolution(*workingTarget, *workingRendering, host);
    ShowPendingDisplay();

    target = nullptr;
    rendering = nullptr;
    bestRendering = nullptr;

    // The window goes before the handler whose events it used; its widgets go with it.
    window->SetEventHandler(nullptr);
    mainWindow.reset();
    window = nullptr;
    targetView = differenceView = bestView = statusLabel = listingLabel = nullptr;
    handler.reset();
    return 0;
}

void CVelquin::ShowNewBest()
{
    newBestPending = true;
}

void CVelquin::ShowStatus()
{
    statusPending = true;
    statusIteration = iteration;
    statusLastStoredScore = lastStoredScore;
    statusBestScore = bestScore;
    std::memcpy(statusScores, scores, sizeof statusScores);
    statusBestGenome = bestGenome;
}

void CVelquin::ShowDueDisplay()
{
    if (!newBestPending && !statusPending)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown < kDisplayInterval)
        return;
    lastShown = now;
    ShowPendingDisplay();
}

void CVelquin::ShowPendingDisplay()
{
    if (target == nullptr)
        return;  // no loop runs
    if (newBestPending) {
        newBestPending = false;
        FormatGenomeListing(bestGenome, listingText);
        window->SetWidgetText(listingLabel, listingText.c_str());

        // The evaluation is exact and deterministic, so this gives the bytes the loop rendered for the
        // genome. The difference goes into the loop's rendering image, which the next evaluation overwrites.
        ScoreGenome(bestGenome, *target, *bestRendering);
        window->SetWidgetImage(bestView, bestRendering);
        ImageProcessor::AbsoluteDifference(bestRendering, target, rendering);
        window->SetWidgetImage(differenceView, rendering);
    }
    if (statusPending) {
        statusPending = false;
        StatusFigures figures;
        figures.iteration = statusIteration;
        figures.lastStoredScore = statusLastStoredScore;
        figures.bestScore = statusBestScore;
        figures.scores = statusScores;
        figures.bestGenome = &statusBestGenome;
        figures.pixelCount = static_cast<int64_t>(target->width) * target->height;
        FormatStatus(figures, statusText);
        window->SetWidgetText(statusLabel, statusText.c_str());
    }
}

void CVelquin::MouseDown(Widget* widget, int32_t /*button*/, int32_t /*x*/, int32_t /*y*/)
{
    if (widget != nullptr && widget == targetView) {
        std::fputs("MouseDown\n", stdout);
        std::fflush(stdout);
    }
}
