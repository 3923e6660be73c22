#pragma once

// What a window test needs of the window system under a native layer: real input, the screen read back,
// and the system's own view of the windows. Each layer's test build links one driver, which defines
// MakeWindowDriver: x11_window_driver.cpp (the FLTK layer on X) and win32_window_driver.cpp (the Win32
// layer, under Wine on X). A new native layer brings a driver of its own and runs the same suites.
//
// Positions are screen pixels. A native window is the system's own name for a top-level window (an X
// window, an HWND) as a number; 0 is none. The input calls return once the system has taken the input:
// it then reaches the program in the order of the calls, before any input sent later.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The keys the tests press.
enum class Key { A, B, Left, Down, Return, Escape, End, LeftShift, RightShift, Control, Alt };

// Mouse buttons as the toolkit numbers them in its events.
enum MouseButton { kLeftButton = 0, kRightButton = 1, kMiddleButton = 2 };

class CWindowDriver {
public:
    using NativeWindow = uintptr_t;

    virtual ~CWindowDriver() = default;

    // Why the driver cannot work here (no display, no connection to it); empty when it can.
    virtual std::string Unavailable() = 0;

    // A shown top-level window whose title is `title`, or 0.
    virtual NativeWindow FindShownWindow(const std::string& title) = 0;
    virtual bool IsShown(NativeWindow window) = 0;
    // The shown top-level windows, such as main windows and open lists.
    virtual std::vector<NativeWindow> ShownTopLevelWindows() = 0;
    // The screen position and size of a window's client area; false when the window is unknown.
    virtual bool ClientArea(NativeWindow window, int& x, int& y, int& width, int& height) = 0;
    // Gives a window the keyboard; IsActive says when it has it (a layer may need its events polled
    // for that).
    virtual void Activate(NativeWindow window) = 0;
    virtual bool IsActive(NativeWindow window) = 0;
    // The user's close request to a window, as its frame or the system would send it. The window must
    // be active on systems where the request is a key (Alt+F4).
    virtual bool RequestClose(NativeWindow window) = 0;

    // Moves the pointer and returns once it is there; false when it never arrives.
    virtual bool MoveTo(int x, int y) = 0;
    virtual bool Press(int button) = 0;
    virtual bool Release(int button) = 0;
    virtual bool KeyDown(Key key) = 0;
    virtual bool KeyUp(Key key) = 0;
    bool Tap(Key key) { return KeyDown(key) && KeyUp(key); }
    bool ClickAt(int x, int y, int button = kLeftButton) { return MoveTo(x, y) && Press(button) && Release(button); }

    // True once this thread's windows have taken every input sent so far from the system's queue, so
    // that the next input meets the state that input made (the focus, a pointer capture). Polling the
    // layer's events is what takes it; a system that delivers input in order to a program that reads it
    // in order needs no wait and answers true.
    virtual bool InputTaken() = 0;

    // The screen's pixels in a rectangle, as R, G, B bytes, rows top first; empty when unreadable.
    virtual std::vector<uint8_t> Capture(int x, int y, int width, int height) = 0;

    // OpenGL: the current context and drawable of this thread, the drawable of the OpenGL view whose
    // top-left corner is at a client position of `window` (0 when there is none), and whether an OpenGL
    // view's swapped frame can be read back from the screen.
    virtual uintptr_t CurrentGlContext() = 0;
    virtual uintptr_t CurrentGlDrawable() = 0;
    virtual uintptr_t GlDrawableAt(NativeWindow window, int clientX, int clientY) = 0;
    virtual bool GlFramesReachTheScreen() const = 0;
};

std::unique_ptr<CWindowDriver> MakeWindowDriver();
