#pragma once

// Test-side input and screen reading on Windows (under Wine on an X display): real input through
// SendInput, the screen read back through the desktop's device context. Positions are screen pixels.

#include <cstdint>
#include <string>
#include <vector>

struct HWND__;

namespace win32_input {

// Moves the pointer to (x, y) and waits until the system reports it there; false when it never arrives.
bool MoveTo(int x, int y);

// Mouse buttons: 0 left, 1 right, 2 middle.
void Press(int button);
void Release(int button);
// Moves to (x, y), then presses and releases there.
bool ClickAt(int x, int y, int button = 0);

// Keys by virtual key code ('A', VK_LEFT, ...).
void KeyDown(uint16_t key);
void KeyUp(uint16_t key);
void Tap(uint16_t key);

// Screen pixels of the box at (x, y), as R, G, B bytes, top row first.
std::vector<uint8_t> Capture(int x, int y, int width, int height);

// The screen position of a window's client area.
void ClientOrigin(HWND__* window, int& x, int& y);

}  // namespace win32_input
