// The window tests' driver on Windows (under Wine on an X display): real input through SendInput, the
// screen read back through the desktop's device context, windows found with the system's own calls.
#include <windows.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "window_driver.h"

namespace {

// SendInput returns how many events it inserted, so anything but 1 means that this one was
// refused.
bool Send(INPUT input)
{
    return SendInput(1, &input, sizeof input) == 1;
}

// SendInput's absolute positions run from 0 to 65535 over the screen; the smallest value that maps to a
// pixel lands on it whether the system rounds down or to the nearest.
LONG Normalised(int pixel, int extent)
{
    // On a screen 1080 high, pixel 539 gives (539 * 65536 + 1079) / 1080 = 32708, which maps back
    // to just above 539; 32707 would map to just below it.
    return static_cast<LONG>((static_cast<int64_t>(pixel) * 65536 + extent - 1) / extent);
}

DWORD ButtonFlag(int button, bool down)
{
    switch (button) {
        case kRightButton:
            return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        case kMiddleButton:
            return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        default:
            return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
}

// The virtual key codes of the keys, in the order of Key.
constexpr WORD kVirtualKeys[] = {'A',    'B',      VK_LEFT,   VK_DOWN,    VK_RETURN, VK_ESCAPE,
                                 VK_END, VK_SHIFT, VK_RSHIFT, VK_CONTROL, VK_MENU};
// Alt is the last key, at index 10, so the table must hold 11 entries. Only the length is checked
// here: a new key needs its code at the same place in the table as in the enum.
static_assert(std::size(kVirtualKeys) == static_cast<size_t>(Key::Alt) + 1);

WORD VirtualKey(Key key)
{
    return kVirtualKeys[static_cast<size_t>(key)];
}

bool SendKey(WORD key, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    // These keys share scan codes with the numeric keypad, and the extended flag selects the
    // separate ones. A key added to the table from that group, such as Home, needs to be listed
    // here too.
    if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_END)
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    return Send(input);
}

HWND WindowOf(CWindowDriver::NativeWindow window)
{
    return reinterpret_cast<HWND>(window);
}

// Keeps no state of its own: every answer is asked of the system at the call. Keys, buttons and
// pointer moves all go through Send, whose failure comes back as false.
class CWin32WindowDriver final : public CWindowDriver {
public:
    std::string Unavailable() override { return GetDesktopWindow() != nullptr ? "" : "no desktop"; }

    NativeWindow FindShownWindow(const std::string& title) override
    {
        // The window class has to match as well as the title, so another program's window with the
        // same title is not taken. A match that is still hidden counts as none.
        HWND window = FindWindowA("MainWindow", title.c_str());
        return window != nullptr && IsWindowVisible(window) ? reinterpret_cast<NativeWindow>(window) : 0;
    }
    bool IsShown(NativeWindow window) override { return window != 0 && IsWindowVisible(WindowOf(window)); }
    std::vector<NativeWindow> ShownTopLevelWindows() override
    {
        std::vector<NativeWindow> shown;
        // The callback is a plain function pointer and cannot capture, so the list travels through
        // the LPARAM. Returning TRUE keeps the enumeration going.
        EnumWindows(
            [](HWND window, LPARAM list) -> BOOL {
                if (IsWindowVisible(window))
                    reinterpret_cast<std::vector<NativeWindow>*>(list)->push_back(
                        reinterpret_cast<NativeWindow>(window));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&shown));
        return shown;
    }
    bool ClientArea(NativeWindow window, int& x, int& y, int& width, int& height) override
    {
        POINT origin{0, 0};
        RECT client{};
        // The outputs are written only after all three calls succeed, so a failure leaves the
        // caller's values alone. A client rectangle starts at (0, 0), which makes its right and
        // bottom the width and height.
        if (!IsWindow(WindowOf(window)) || !ClientToScreen(WindowOf(window), &origin) ||
            !GetClientRect(WindowOf(window), &client))
            return false;
        x = origin.x;
        y = origin.y;
        width = client.right;
        height = client.bottom;
        return true;
    }
    void Activate(NativeWindow window) override { SetForegroundWindow(WindowOf(window)); }
    bool IsActive(NativeWindow window) override { return GetForegroundWindow() == WindowOf(window); }
    // Alt+F4 asks the active top-level window to close, as its system menu's Close does.
    bool RequestClose(NativeWindow) override
    {
        // The keys go to whichever window is active, not to the one passed in, so the caller
        // activates its window first. F4 goes down and up while Alt is held.
        return SendKey(VK_MENU, true) && SendKey(VK_F4, true) && SendKey(VK_F4, false) && SendKey(VK_MENU, false);
    }

    bool MoveTo(int x, int y) override
    {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dx = Normalised(x, GetSystemMetrics(SM_CXSCREEN));
        input.mi.dy = Normalised(y, GetSystemMetrics(SM_CYSCREEN));
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        // A refused input fails at once instead of waiting out the time limit below.
        if (!Send(input))
            return false;
        // Sending returns before the pointer has necessarily moved. The test below wants the exact
        // pixel, which is why the conversion to absolute units must not be off by one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            POINT at{};
            if (GetCursorPos(&at) && at.x == x && at.y == y)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool Press(int button) override { return Button(button, true); }
    bool Release(int button) override { return Button(button, false); }
    bool KeyDown(Key key) override { return SendKey(VirtualKey(key), true); }
    bool KeyUp(Key key) override { return SendKey(VirtualKey(key), false); }
    // The system picks an input's window (the focus, the capture) when the thread takes it from the
    // queue, so the next input waits until this one is taken.
    bool InputTaken() override { return (HIWORD(GetQueueStatus(QS_INPUT)) & QS_INPUT) == 0; }

    std::vector<uint8_t> Capture(int x, int y, int width, int height) override
    {
        std::vector<uint8_t> pixels;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO header{};
        header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        header.bmiHeader.biWidth = width;
        header.bmiHeader.biHeight = -height;  // top row first
        header.bmiHeader.biPlanes = 1;
        // Four bytes per pixel leave the rows without padding, so 4 * i addresses any pixel of the
        // box in the loop below.
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap != nullptr && bits != nullptr) {
            HGDIOBJ previous = SelectObject(memory, bitmap);
            // When the copy fails the vector stays empty, which is how the caller learns that the
            // screen could not be read.
            if (BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY)) {
                // Finishes any batched drawing before the bitmap's memory is read without GDI.
                GdiFlush();
                const auto* bgrx = static_cast<const uint8_t*>(bits);
                pixels.reserve(static_cast<size_t>(width) * height * 3);
                for (int i = 0; i < width * height; ++i) {
                    // The bitmap stores blue, green, red and an unused byte: 10, 20, 30, 0 in
                    // memory becomes 30, 20, 10 in the result.
                    pixels.push_back(bgrx[4 * i + 2]);
                    pixels.push_back(bgrx[4 * i + 1]);
                    pixels.push_back(bgrx[4 * i]);
                }
            }
            // The bitmap has to leave the device context before it can be deleted.
            SelectObject(memory, previous);
        }
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return pixels;
    }

    // The current context belongs to the calling thread, so this must run on the thread that
    // draws. No current context gives 0.
    uintptr_t CurrentGlContext() override { return reinterpret_cast<uintptr_t>(wglGetCurrentContext()); }
    uintptr_t CurrentGlDrawable() override { return reinterpret_cast<uintptr_t>(wglGetCurrentDC()); }
    // An OpenGL view is a child window with a device context of its own.
    uintptr_t GlDrawableAt(NativeWindow window, int clientX, int clientY) override
    {
        // Carries the parent and the wanted corner into the callback, and the match back out,
        // through its single LPARAM.
        struct Search {
            HWND parent;
            POINT corner;
            HWND found;
        } search{WindowOf(window), {clientX, clientY}, nullptr};
        EnumChildWindows(
            WindowOf(window),
            [](HWND child, LPARAM data) -> BOOL {
                auto* search = reinterpret_cast<Search*>(data);
                RECT box{};
                GetWindowRect(child, &box);
                // GetWindowRect answers in screen pixels, while the wanted corner is in the
                // parent's client area. The rectangle is converted as two points: with the client
                // area at screen (3, 25), a child at (23, 45) becomes (20, 20).
                MapWindowPoints(nullptr, search->parent, reinterpret_cast<POINT*>(&box), 2);
                // Only an exact top-left corner matches, not a point inside the view. The first
                // match ends the enumeration.
                if (box.left != search->corner.x || box.top != search->corner.y)
                    return TRUE;
                search->found = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr)
            return 0;
        // A window with its own device context gets the same handle from each GetDC, and releasing
        // it does not end it. The number therefore stays comparable with CurrentGlDrawable after
        // the release.
        HDC own = GetDC(search.found);
        ReleaseDC(search.found, own);
        return reinterpret_cast<uintptr_t>(own);
    }
    // The pixels of an OpenGL child window never reach Wine's screen.
    bool GlFramesReachTheScreen() const override { return false; }

private:
    // Sends no position, so the button acts wherever the pointer is; MoveTo has to come first.
    static bool Button(int button, bool down)
    {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = ButtonFlag(button, down);
        return Send(input);
    }
};

}  // namespace

// The caller owns the driver.
std::unique_ptr<CWindowDriver> MakeWindowDriver()
{
    return std::make_unique<CWin32WindowDriver>();
}
