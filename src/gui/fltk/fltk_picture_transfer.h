#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Hands an image view's picture to the X server. Pictures come in the toolkit's screen layout (bottom-up
// rows of blue, green, red, padded to four bytes); only the part that is shown is converted and sent.
class CPictureTransfer {
public:
    CPictureTransfer();
    ~CPictureTransfer();
    CPictureTransfer(const CPictureTransfer&) = delete;
    CPictureTransfer& operator=(const CPictureTransfer&) = delete;

    // Draws the `width` x `height` pixels from column `left` and row `top` of a `pictureWidth` x
    // `pictureHeight` picture at (x, y) of the FLTK window being drawn, inside FLTK's current clip. The
    // part lies inside the picture; the transfer buffer is sized to it, so the caller bounds it by what
    // the window can show.
    void Paint(const uint8_t* pixels, int32_t pictureWidth, int32_t pictureHeight, int left, int top, int width,
               int height, int x, int y);

private:
    class CSharedImage;
    std::unique_ptr<CSharedImage> shared;
    std::vector<uint8_t> plain;  // the shown part in the screen's pixel format when memory is not shared
};
