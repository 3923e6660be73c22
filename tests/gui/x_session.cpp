/*
 * Finds windows, reads their geometry and the screen's pixels, and sends close and focus requests
 * over one Xlib connection that the object opens and closes itself. The methods that use the
 * connection first test it for null, so a failed open turns them into empty answers and requests
 * without effect. Window lookups build on XQueryTree, either through the recursive title search or
 * through Children, which the mapped and top-level checks filter further. Pointer and key input
 * takes another way: the free functions at the end hand a command line to the shell, which runs
 * xdotool on a connection of its own.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/wait.h>

#include <cstdlib>

CXSession::CXSession()
{
    // Given null, Xlib takes the display's name from DISPLAY. A failed open returns null, which
    // the other methods test for.
    display = XOpenDisplay(nullptr);
}

CXSession::CXSession(const std::string& displayName)
{
    display = XOpenDisplay(displayName.c_str());
}

CXSession::~CXSession()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

namespace {

// The first viewable window named `title` among the children of `parent`, searched `depth` levels
// further down when none of them is.
unsigned long FindViewable(Display* display, Window parent, const std::string& title, int depth)
{
    Window root = 0, grandparent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &grandparent, &children, &count) == 0)
        return 0;
    unsigned long found = 0;
    // XQueryTree lists children from the bottom of the stacking order to the top, so among several
    // matches on one level the lowest window is returned.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            XWindowAttributes attributes;
            // Viewable means that the window and all its ancestors are mapped; a hidden window
            // with the same title is passed over and the search goes on.
            if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
        // Goes below this child before turning to its next sibling, so a match inside an earlier
        // child wins over a later sibling.
        if (found == 0 && depth > 0)
            found = FindViewable(display, children[i], title, depth - 1);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// The position of the lowest set bit of a colour mask, where that channel's value starts.
int ShiftOf(unsigned long mask)
{
    int shift = 0;
    // A mask of 0xFF0000 is shifted 16 times and gives 16. The test for zero ends the loop for an
    // empty mask, which has no set bit to stop at.
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::string XdotoolLine(const std::string& commands)
{
    // The shell splits the commands into xdotool's arguments at the spaces. Standard output is
    // redirected first, so that 2>&1 sends the errors to /dev/null too.
    return "xdotool " + commands + " >/dev/null 2>&1";
}

}  // namespace

unsigned long CXSession::FindWindow(const std::string& title)
{
    if (display == nullptr)
        return 0;
    // Depth 1 covers the root's children and their children, and nothing below them.
    return FindViewable(display, DefaultRootWindow(display), title, 1);
}

bool CXSession::IsMapped(unsigned long window)
{
    if (display == nullptr)
        return false;
    // FLTK destroys the X window of a hidden window, so look for it among the top-level windows before
    // asking for its attributes.
    bool exists = false;
    // Only direct children of the root count. Asking for the attributes of a destroyed window
    // raises a BadWindow error, which Xlib's default handler answers by ending the program.
    for (const Child& child : Children(DefaultRootWindow(display)))
        exists = exists || child.window == window;
    if (!exists)
        return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return false;
    return attributes.map_state == IsViewable;
}

bool CXSession::ScreenPosition(unsigned long window, int& x, int& y)
{
    if (display == nullptr)
        return false;
    Window child = 0;
    // The call writes its outputs even when it fails, so locals take them and the caller's values
    // change only on success.
    int screenX = 0, screenY = 0;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &screenX, &screenY, &child) == 0)
        return false;
    x = screenX;
    y = screenY;
    return true;
}

bool CXSession::Size(unsigned long window, int& width, int& height)
{
    if (display == nullptr)
        return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

std::vector<CXSession::Child> CXSession::Children(unsigned long window)
{
    std::vector<Child> result;
    if (display == nullptr)
        return result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return result;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // The attributes give x and y relative to the parent. A child that cannot be read is left
        // out of the result.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0)
            result.push_back({children[i], attributes.x, attributes.y});
    }
    if (children != nullptr)
        XFree(children);
    return result;
}

std::vector<uint8_t> CXSession::Capture(int x, int y, int width, int height)
{
    std::vector<uint8_t> pixels;
    if (display == nullptr)
        return pixels;
    // The rectangle must lie within the screen, or the server answers with a BadMatch error
    // instead of an image.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    const int redShift = ShiftOf(image->red_mask);
    const int greenShift = ShiftOf(image->green_mask);
    const int blueShift = ShiftOf(image->blue_mask);
    pixels.reserve(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            // Masking isolates the channel and the shift moves it down to a byte: with a green
            // mask of 0xFF00, pixel 0x123456 gives 0x3400 and then 0x34.
            pixels.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> redShift));
            pixels.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> greenShift));
            pixels.push_back(static_cast<uint8_t>((pixel & image->blue_mask) >> blueShift));
        }
    XDestroyImage(image);
    return pixels;
}

std::vector<unsigned long> CXSession::ViewableTopLevelWindows()
{
    std::vector<unsigned long> viewable;
    if (display == nullptr)
        return viewable;
    for (const Child& child : Children(DefaultRootWindow(display))) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, child.window, &attributes) != 0 && attributes.map_state == IsViewable)
            viewable.push_back(child.window);
    }
    return viewable;
}

void CXSession::RequestClose(unsigned long window)
{
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs, the protocol atom first and the
    // timestamp second.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only fills the output buffer; without the flush the request could stay there
    // while the test waits for the window to close.
    XFlush(display);
}

void CXSession::Focus(unsigned long window)
{
    if (display == nullptr)
        return;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has handled the focus change, so that keys xdotool sends afterwards
    // on its own connection find it done.
    XSync(display, False);
}

bool CXSession::PointerPosition(int& x, int& y)
{
    if (display == nullptr)
        return false;
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &buttons) != 0;
}

void RunXdotool(const std::string& commands)
{
    // The trailing & makes the shell return at once, so the status tells nothing about xdotool's
    // own result.
    const std::string line = XdotoolLine(commands) + " &";
    [[maybe_unused]] const int status = std::system(line.c_str());
}

bool RunXdotoolAndWait(const std::string& commands)
{
    const int status = std::system(XdotoolLine(commands).c_str());
    // A shell that could not be started, a death by signal and a nonzero exit all count as
    // failure; a missing xdotool is among them, since the shell then exits with 127.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
