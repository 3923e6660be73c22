#pragma once

#include <cstdint>
#include <string>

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

// Decides when Run's evolution loop ends. It is asked before the first iteration and after each one, and
// must poll the handler's events so the window stays responsive.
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
    void ShowNewBest();
    // Called by the loop after every tenth iteration.
    void ShowStatus();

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
};
