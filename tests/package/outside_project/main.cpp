// Uses each installed library once, so that a missing header, symbol or dependency fails the build or
// the run. Needs no display: the window factories are linked, not called.
#include <cstdio>

#include "capture/bitmap_capture.h"
#include "evolution/random_source.h"
#include "gui/application_handler_interface.h"
#include "gui/main_window_interface.h"
#include "image/pixel_image.h"
#include "image_processor/image_processor.h"

int main()
{
    CPixelImage first(2, 1, Rgb, false);
    CPixelImage second(2, 1, Rgb, false);
    CPixelImage difference(2, 1, Rgb, false);
    for (int i = 0; i < 6; ++i) {
        first.pixels[i] = static_cast<uint8_t>(10 * i);
        second.pixels[i] = static_cast<uint8_t>(50);
    }
    ImageProcessor::AbsoluteDifference(&first, &second, &difference);
    if (difference.pixels[0] != 50 || difference.pixels[5] != 0) {
        std::printf("wrong difference\n");
        return 1;
    }

    SeedRandom(7);
    const int32_t draw = DrawRandom();
    SeedRandom(7);
    if (DrawRandom() != draw) {
        std::printf("the random source does not repeat\n");
        return 1;
    }

    CBitmapCapture capture("no such picture.bmp", nullptr);
    if (capture.Open()) {
        std::printf("a missing picture opened\n");
        return 1;
    }

    volatile auto makeWindow = &MakeMainWindow;
    volatile auto makeHandler = &MakeApplicationHandler;
    if (makeWindow == nullptr || makeHandler == nullptr) {
        return 1;
    }
    std::printf("outside project ok\n");
    return 0;
}
