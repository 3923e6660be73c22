// Fuzzes the batch tool's PNG reader (libpng behind it, with the tool's own checks of
// size and completeness) with arbitrary file contents. A picture it accepts must be complete Rgb.

#include "fuzz_batch_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzBatchPictureReader(ReadPngPicture, data, size);
}
