/*
 * Halves the picture's size and places the widgets around images of that size, computing in 64
 * bits and capping each sum as it is stored.
 */
#include "app/window_layout.h"

#include <algorithm>

namespace {

int32_t Clamped(int64_t value)
{
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

}  // namespace

VelquinLayout ComputeLayout(int32_t pictureWidth, int32_t pictureHeight)
{
    // An odd size loses a pixel: 101 x 51 gives 50 x 25, which puts differenceView at 66, 57.
    const int64_t w = pictureWidth / 2;
    const int64_t h = pictureHeight / 2;
    VelquinLayout layout;
    layout.workingWidth = Clamped(w);
    layout.workingHeight = Clamped(h);
    layout.statusLabel = {16, Clamped(h + 12), 1008, 400};
    layout.targetView = {8, 8, Clamped(w), Clamped(h)};
    layout.differenceView = {Clamped(w + 16), Clamped(h + 32), Clamped(w), Clamped(h)};
    layout.bestView = {Clamped(w + 16), 8, Clamped(w), Clamped(h)};
    layout.listingLabel = {Clamped(2 * w + 20), 0, Clamped(2 * w + 1004), 700};
    return layout;
}
