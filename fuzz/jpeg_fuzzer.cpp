// Fuzzes the batch tool's JPEG reader (libpng or libjpeg-turbo behind it, with the tool's own checks of
// size and completeness) with arbitrary file contents. A picture it accepts must be complete Rgb.

#include <cstdlib>
#include <string>

#include "batch/picture_formats.h"
#include "fuzz_input_file.h"

namespace {

// Enough for every seed; larger declared sizes are refused from the header, as --max-pixels does.
constexpr int64_t kMostPixels = 1 << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string reason;
    const std::unique_ptr<CPixelImage> picture = ReadJpegPicture(FuzzInputPath(data, size), kMostPixels, reason);
    if (!picture) {
        if (reason.empty())
            std::abort();
        return 0;
    }
    if (picture->type != Rgb || picture->pixels == nullptr || picture->width < 1 || picture->height < 1 ||
        static_cast<int64_t>(picture->width) * picture->height > kMostPixels)
        std::abort();
    TouchPixels(*picture);
    return 0;
}
