#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "evolution/genome.h"
#include "gui/main_window_event_interface.h"

class CApplicationHandlerInterface;
class CMainWindowInterface;
class CPixelImage;
struct Widget;

// The target picture, relative to the working directory.
inline constexpr const char* kTargetPicturePath = "./tralo_color.bmp";
inline constexpr int32_t kWindowWidth = 1024;
inline constexpr int32_t kWindowHeight = 700;
inline constexpr const char* kWindowTitle = "Velquin";
// The least time between two showings of the best genome and the status: one frame at 60 Hz. The
// showing happens in the poll of the window's events that draws the window's next frame, or the poll
// before it, so the screen follows the evolution within about a frame; new best genomes can arrive every
// few microseconds, and showing each would cost more than the evaluation.
inline constexpr std::chrono::milliseconds kDisplayInterval{16};
// The least time between two looks at the window's events while the loop runs. An iteration of the demo
// takes some tens of microseconds, and on some platforms a look costs nearly as much (under Wine each is
// a round trip to its server); once a millisecond keeps the window as responsive as a display frame
// needs.
inline constexpr std::chrono::microseconds kEventInterval{1'000};

// Decides when Run's evolution loop ends. It is asked before the first iteration and after each one, and
// must poll the handler's events so the window stays responsive. The handler it is given looks at the
// window's events when kEventInterval has passed since its last look, and otherwise returns false at once.
class CVelquinStopQueryInterface {
public:
    virtual ~CVelquinStopQueryInterface() {}
    virtual bool StopRequested(CApplicationHandlerInterface& handler) = 0;
};

// The application object: opens the target picture, builds the window and drives the evolution, showing
// every new best genome and, every tenth iteration, the status.
class CVelquin : public CMainWindowEventInterface {
public:
    CVelquin() = default;
    CVelquin(const CVelquin&) = delete;
    CVelquin& operator=(const CVelquin&) = delete;

    // Runs until the user closes the window and returns 0. When the target picture cannot be read (it
    // must be a regular file), is not a colour picture, is smaller than 2 x 2 pixels or needs more memory
    // than there is, prints one "error: " line naming it, opens no window and returns 1. Returns 1 as
    // well when the main window cannot be created.
    int Run();
    // The same with another stop query, for tests that run a bounded number of iterations.
    int Run(CVelquinStopQueryInterface& stopQuery);

    // Called by the loop with a new best genome in bestGenome and its rendering in the rendering image.
    // Only notes that there is one: the listing, the best rendering and the difference image are made and
    // handed to the window by ShowDueDisplay.
    void ShowNewBest();
    // Called by the loop after every tenth iteration. Keeps the figures of the status text; the text
    // itself is made and shown by ShowDueDisplay.
    void ShowStatus();
    // Called before every poll of the window's events: once kDisplayInterval has passed since the last
    // showing, shows what the loop reported since then. A new best genome is shown from bestGenome, which
    // is rendered again for it, so the loop pays nothing for the best genomes that no frame would show.
    void ShowDueDisplay();
    // Shows whatever is still to be shown, at once.
    void ShowPendingDisplay();

    // The window and its widgets while Run's loop runs, else null; for tests that read back what it shows.
    struct Views {
        CMainWindowInterface* window;
        Widget* targetView;
        Widget* differenceView;
        Widget* bestView;
        Widget* statusLabel;
        Widget* listingLabel;
    };
    Views CurrentViews() const { return {window, targetView, differenceView, bestView, statusLabel, listingLabel}; }

    // Prints "MouseDown" for a press on the target view.
    void MouseDown(Widget* widget, int32_t button, int32_t x, int32_t y) override;

private:
    // Run's set-up, loop and teardown; pictureWidth and pictureHeight receive the picture's size once it
    // is known, for the line Run prints when memory runs out.
    int RunWithPicture(CVelquinStopQueryInterface& stopQuery, int32_t& pictureWidth, int32_t& pictureHeight);

    CMainWindowInterface* window = nullptr;
    Widget* targetView = nullptr;
    Widget* differenceView = nullptr;
    Widget* bestView = nullptr;
    Widget* statusLabel = nullptr;
    Widget* listingLabel = nullptr;

    // Run's working images, set while its loop runs.
    CPixelImage* target = nullptr;
    CPixelImage* rendering = nullptr;
    CPixelImage* bestRendering = nullptr;

    // Text buffers kept between calls so that the display allocates only once.
    std::string listingText;
    std::string statusText;

    // What the loop reported and the window does not show yet. The status figures are kept as they were at
    // their tenth iteration.
    bool newBestPending = false;
    bool statusPending = false;
    int32_t statusIteration = 0;
    int64_t statusLastStoredScore = 0;
    int64_t statusBestScore = 0;
    int64_t statusScores[kPopulationSize] = {};
    Genome statusBestGenome{};
    std::chrono::steady_clock::time_point lastShown{};
};
