// Fuzzes the BMP reader with arbitrary file contents.

#include "fuzz_input_file.h"
#include "image/pixel_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPixelImage image;
    if (image.LoadBmp(FuzzInputPath(data, size)))
        TouchPixels(image);
    return 0;
}
