#include "app/velquin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/display_text.h"
#include "app/window_layout.h"
#include "capture/bitmap_capture.h"
#include "evolution/evolution_loop.h"
#include "evolution/fitness.h"
#include "evolution/genome.h"
#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "image_processor/image_processor.h"

namespace {

// Forwards the loop's call-backs to the application object and its stop query to the given one.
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
    CApplicationHandlerInterface& handler;
    CVelquinStopQueryInterface& stopQuery;
};

// Ends the loop when the user has closed the window.
class CQuitRequestStopQuery final : public CVelquinStopQueryInterface {
public:
    bool StopRequested(CApplicationHandlerInterface& handler) override { return handler.PollEvents(); }
};

// The capture source reports only that it failed; a second look at the file tells a missing or unreadable
// file from one whose content is no readable picture.
void ReportUnreadablePicture()
{
    errno = 0;
    FILE* file = std::fopen(kTargetPicturePath, "rb");
    if (file == nullptr) {
        std::printf("error: cannot open %s: %s\n", kTargetPicturePath, std::strerror(errno));
    } else {
        std::fclose(file);
        std::printf("error: %s is not a readable picture (an uncompressed BMP of 24 or 32 bits per pixel is needed)\n",
                    kTargetPicturePath);
    }
}

}  // namespace

int CVelquin::Run()
{
    CQuitRequestStopQuery quitRequest;
    return Run(quitRequest);
}

int CVelquin::Run(CVelquinStopQueryInterface& stopQuery)
{
    CBitmapCapture capture(kTargetPicturePath, nullptr);
    if (!capture.Open()) {
        ReportUnreadablePicture();
        return 1;
    }
    // The fitness reads three interleaved bytes per pixel, so only a colour picture can be a target; the
    // working images are half the picture's size and must not be empty.
    if (capture.GetType() != Rgb) {
        std::printf("error: %s is a grey picture; a colour picture is needed\n", kTargetPicturePath);
        return 1;
    }
    if (capture.GetWidth() < 2 || capture.GetHeight() < 2) {
        std::printf("error: %s is %d x %d pixels; at least 2 x 2 are needed\n", kTargetPicturePath, capture.GetWidth(),
                    capture.GetHeight());
        return 1;
    }
    return RunWithPicture(capture, stopQuery);
}

int CVelquin::RunWithPicture(CBitmapCapture& capture, CVelquinStopQueryInterface& stopQuery)
{
    const int32_t pictureWidth = capture.GetWidth();
    const int32_t pictureHeight = capture.GetHeight();
    const VelquinLayout layout = ComputeLayout(pictureWidth, pictureHeight);
    const int32_t w = layout.workingWidth;
    const int32_t h = layout.workingHeight;

    // Declared in this order so that they are released in the reverse one: bestRendering, rendering,
    // target, captured.
    CPixelImage captured(pictureWidth, pictureHeight, Rgb, false);
    CPixelImage workingTarget(w, h, Rgb, false);
    CPixelImage workingRendering(w, h, Rgb, false);
    CPixelImage workingBestRendering(w, h, Rgb, false);

    // The picture is captured before any window exists, so a failure leaves nothing on the screen.
    CPixelImage* destinations[] = {&captured};
    if (!capture.CaptureImage(destinations)) {
        std::printf("error: cannot capture %s\n", kTargetPicturePath);
        return 1;
    }
    ImageProcessor::Resize(&captured, &workingTarget, nullptr, true);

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
    window->SetWidgetImage(targetView, &workingTarget);

    target = &workingTarget;
    rendering = &workingRendering;
    bestRendering = &workingBestRendering;
    newBestPending = statusPending = false;
    lastShown = {};

    candidate = bestGenome;
    CVelquinHost host(*this, *handler, stopQuery);
    RunEvolution(workingTarget, workingRendering, host);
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
