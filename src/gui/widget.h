#pragma once

#include <cstdint>
#include <vector>

// Kinds of control a main window creates. The values are stable: tests and the platform layers use them.
enum class WidgetKind : int32_t {
    Image = 0,
    Button = 1,
    Label = 2,
    CheckBox = 3,
    TextEdit = 4,
    Slider = 5,
    ComboBox = 6,
    GL = 7,
};

// One control of a main window. The window owns it; the application only holds the pointer and hands it
// back. `index` is the position in the window's widget list; the control's identifier is index + 1.
struct Widget {
    WidgetKind kind = WidgetKind::Image;
    int32_t index = 0;

    // Image widget: the picture's size and its pixels as the screen takes them (bottom-up rows, B-G-R,
    // each row padded to a multiple of four bytes).
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    std::vector<uint8_t> savedPixels;
    // What the screen is given while a selection frame is drawn: savedPixels with the frame on top.
    // Held only during a drag.
    std::vector<uint8_t> bitmapPixels;

    // Image widget: the selection in progress, in picture coordinates.
    bool selecting = false;
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    int32_t currentX = 0;
    int32_t currentY = 0;

    // The platform layer's own object for this control; opaque to everything else.
    void* handle = nullptr;
};
