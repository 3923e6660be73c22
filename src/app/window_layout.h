#pragma once

#include <cstdint>

// Where a widget sits in the main window's client area, in pixels.
struct WidgetPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const WidgetPlacement&) const = default;
};

// The working images' size and the five widgets, for a target picture of the given size.
struct VelquinLayout {
    int32_t workingWidth = 0;   // picture width / 2, truncated
    int32_t workingHeight = 0;  // picture height / 2, truncated
    WidgetPlacement statusLabel;
    WidgetPlacement targetView;
    WidgetPlacement differenceView;
    WidgetPlacement bestView;
    WidgetPlacement listingLabel;  // reaches past the window's right edge; the window clips it
};

// pictureWidth and pictureHeight are at least 2. Figures too large for 32 bits are held at the largest
// 32-bit value.
VelquinLayout ComputeLayout(int32_t pictureWidth, int32_t pictureHeight);
