// The window tests' driver on an X display: windows found and read back through the test's own
// connection (CXSession), input sent with xdotool, which waits until the server has generated it.
#include <GL/glx.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "window_driver.h"
#include "x_session.h"

namespace {

// xdotool's names of the keys, in the order of Key.
constexpr const char* kKeyNames[] = {"a",   "b",       "Left",    "Down",      "Return", "Escape",
                                     "End", "Shift_L", "Shift_R", "Control_L", "Alt_L"};
static_assert(std::size(kKeyNames) == static_cast<size_t>(Key::Alt) + 1);

std::string KeyName(Key key)
{
    return kKeyNames[static_cast<size_t>(key)];
}

// X numbers the buttons 1 left, 2 middle, 3 right.
std::string ButtonName(int button)
{
    return button == kRightButton ? "3" : button == kMiddleButton ? "2" : "1";
}

class CX11WindowDriver final : public CWindowDriver {
public:
    std::string Unavailable() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return "no X display: DISPLAY is not set";
        if (!x.IsOpen())
            return std::string("the test's own connection to ") + display + " did not open";
        return "";
    }

    NativeWindow FindShownWindow(const std::string& title) override { return x.FindWindow(title); }
    bool IsShown(NativeWindow window) override { return window != 0 && x.IsMapped(window); }
    std::vector<NativeWindow> ShownTopLevelWindows() override
    {
        const std::vector<unsigned long> shown = x.ViewableTopLevelWindows();
        return {shown.begin(), shown.end()};
    }
    bool ClientArea(NativeWindow window, int& left, int& top, int& width, int& height) override
    {
        return x.ScreenPosition(window, left, top) && x.Size(window, width, height);
    }
    void Activate(NativeWindow window) override { x.Focus(window); }
    // Without a window manager the focus set is the focus held.
    bool IsActive(NativeWindow window) override { return IsShown(window); }
    bool RequestClose(NativeWindow window) override
    {
        x.RequestClose(window);
        return true;
    }

    // xdotool's --sync waits for a motion, which a move to where the pointer is never makes.
    bool MoveTo(int left, int top) override
    {
        int atX = 0, atY = 0;
        if (x.PointerPosition(atX, atY) && atX == left && atY == top)
            return true;
        return RunXdotoolAndWait("mousemove --sync " + std::to_string(left) + " " + std::to_string(top));
    }
    bool Press(int button) override { return RunXdotoolAndWait("mousedown " + ButtonName(button)); }
    bool Release(int button) override { return RunXdotoolAndWait("mouseup " + ButtonName(button)); }
    bool KeyDown(Key key) override { return RunXdotoolAndWait("keydown " + KeyName(key)); }
    bool KeyUp(Key key) override { return RunXdotoolAndWait("keyup " + KeyName(key)); }
    // The server queues the events in the order they happened and the layer reads them in that order.
    bool InputTaken() override { return true; }

    std::vector<uint8_t> Capture(int left, int top, int width, int height) override
    {
        return x.Capture(left, top, width, height);
    }

    uintptr_t CurrentGlContext() override { return reinterpret_cast<uintptr_t>(glXGetCurrentContext()); }
    uintptr_t CurrentGlDrawable() override { return glXGetCurrentDrawable(); }
    // An OpenGL view is a child window of the main window.
    uintptr_t GlDrawableAt(NativeWindow window, int clientX, int clientY) override
    {
        for (const CXSession::Child& child : x.Children(window))
            if (child.x == clientX && child.y == clientY)
                return child.window;
        return 0;
    }
    bool GlFramesReachTheScreen() const override { return true; }

private:
    CXSession x;
};

}  // namespace

std::unique_ptr<CWindowDriver> MakeWindowDriver()
{
    return std::make_unique<CX11WindowDriver>();
}
