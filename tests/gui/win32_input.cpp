/*
 * Sends mouse and keyboard input through the system's input queue and reads pixels back from the
 * desktop. Mouse and key calls each build one INPUT record and pass it to a common sender. Only
 * the pointer move waits for its effect; presses and keys return as soon as they are sent, so the
 * program under test still has to process them.
 */
#include "win32_input.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace win32_input {

namespace {

void Send(INPUT input)
{
    SendInput(1, &input, sizeof input);
}

// SendInput's absolute positions run from 0 to 65535 over the screen; the smallest value that maps to a
// pixel lands on it whether the system rounds down or to the nearest.
LONG Normalised(int pixel, int extent)
{
    // Rounds the division up. On a screen 1920 wide, pixel 1 gives (65536 + 1919) / 1920 = 35, and
    // 35 * 1920 / 65536 is just over 1, while 34 would fall back to pixel 0. The product is 64-bit
    // because it passes the 32-bit range from pixel 32768 on.
    return static_cast<LONG>((static_cast<int64_t>(pixel) * 65536 + extent - 1) / extent);
}

DWORD ButtonFlag(int button, bool down)
{
    switch (button) {
        case 1:
            return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        case 2:
            return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        default:
            return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
}

void SendKey(uint16_t key, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    // The arrow keys share their scan codes with the numeric keypad; the extended flag tells them
    // apart.
    if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN)
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    Send(input);
}

}  // namespace

bool MoveTo(int x, int y)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = Normalised(x, width);
    input.mi.dy = Normalised(y, height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    Send(input);
    // The pointer may move some time after the input is sent, so its position is polled every 2 ms
    // for up to 3 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        POINT at{};
        if (GetCursorPos(&at) && at.x == x && at.y == y)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void Press(int button)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = ButtonFlag(button, true);
    Send(input);
}

void Release(int button)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = ButtonFlag(button, false);
    Send(input);
}

bool ClickAt(int x, int y, int button)
{
    // Without this check the press would land wherever the pointer happens to be.
    if (!MoveTo(x, y))
        return false;
    Press(button);
    Release(button);
    return true;
}

void KeyDown(uint16_t key)
{
    SendKey(key, true);
}
void KeyUp(uint16_t key)
{
    SendKey(key, false);
}
void Tap(uint16_t key)
{
    SendKey(key, true);
    SendKey(key, false);
}

std::vector<uint8_t> Capture(int x, int y, int width, int height)
{
    std::vector<uint8_t> pixels;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = -height;  // top row first
    header.bmiHeader.biPlanes = 1;
    // With four bytes per pixel the rows need no padding, so one running index covers the whole
    // box below.
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
        // GDI may batch its drawing; the copy must be finished before the bitmap's memory is read
        // directly.
        GdiFlush();
        const auto* bgrx = static_cast<const uint8_t*>(bits);
        for (int i = 0; i < width * height; ++i) {
            pixels.push_back(bgrx[4 * i + 2]);
            pixels.push_back(bgrx[4 * i + 1]);
            pixels.push_back(bgrx[4 * i]);
        }
        // A bitmap cannot be deleted while it is selected into a device context, so the previous
        // one goes back first.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

void ClientOrigin(HWND__* window, int& x, int& y)
{
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    x = origin.x;
    y = origin.y;
}

}  // namespace win32_input
