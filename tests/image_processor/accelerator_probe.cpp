// Prints one line of its own after the binding has run, so a test can see what, if anything, was
// printed before main.
#include <cstdio>

#include "image/pixel_image.h"
#include "image_processor/image_processor.h"

int main()
{
    CPixelImage first(1, 1, Gray, false);
    CPixelImage second(1, 1, Gray, false);
    first.pixels[0] = 10;
    second.pixels[0] = 250;
    ImageProcessor::AbsoluteDifference(&first, &second, &first);
    std::printf("difference %d\n", first.pixels[0]);
    return 0;
}
