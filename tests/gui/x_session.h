#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Test-side access to the X display the window tests run on: finds the toolkit's windows, reads the
// screen back and sends close requests, independently of the toolkit's own connection. Without a
// connection (IsOpen false) every query finds nothing and every request does nothing.
class CXSession {
public:
    // A connection to the display DISPLAY names, or to the named display.
    CXSession();
    explicit CXSession(const std::string& displayName);
    ~CXSession();
    CXSession(const CXSession&) = delete;
    CXSession& operator=(const CXSession&) = delete;

    bool IsOpen() const { return display != nullptr; }

    // A viewable window whose name is `title`, or 0. It is searched among the top-level windows and their
    // children, so that a window manager's frame does not hide it.
    unsigned long FindWindow(const std::string& title);
    bool IsMapped(unsigned long window);
    // The screen position of a window's top-left corner; false, leaving x and y, when it is unknown.
    bool ScreenPosition(unsigned long window, int& x, int& y);
    // A window's width and height; false when the server no longer knows the window.
    bool Size(unsigned long window, int& width, int& height);
    // The child windows of a window, with their positions relative to it.
    struct Child {
        unsigned long window;
        int x;
        int y;
    };
    std::vector<Child> Children(unsigned long window);
    // The viewable windows directly below the root, such as main windows and open lists.
    std::vector<unsigned long> ViewableTopLevelWindows();

    // The screen's pixels in a rectangle, as R, G, B bytes, rows top first.
    std::vector<uint8_t> Capture(int x, int y, int width, int height);

    // Sends the window manager's close request (WM_DELETE_WINDOW) to a window.
    void RequestClose(unsigned long window);

    // Gives a window the keyboard focus.
    void Focus(unsigned long window);

    // The pointer's screen position; false without a connection.
    bool PointerPosition(int& x, int& y);

private:
    struct _XDisplay* display = nullptr;
};

// Starts xdotool with the given commands in the background, so the caller can keep pumping events
// while the input arrives (FLTK runs a nested loop while a menu is open).
void RunXdotool(const std::string& commands);

// Runs xdotool with the given commands and waits for it, so that input sent in several calls arrives in
// the order of the calls. True when xdotool succeeded.
bool RunXdotoolAndWait(const std::string& commands);
