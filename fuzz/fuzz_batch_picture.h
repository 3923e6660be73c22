#pragma once

// The check both of the batch tool's PNG and JPEG reader fuzzers make: a refusal gives a reason, and a
// picture it accepts is complete Rgb within the pixel limit.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "batch/picture_formats.h"
#include "fuzz_input_file.h"

// Enough for every seed; larger declared sizes are refused from the header, as --max-pixels does.
inline constexpr int64_t kFuzzMostPixels = 1 << 22;

template <typename Reader>
int FuzzBatchPictureReader(Reader read, const uint8_t* data, size_t size)
{
    std::string reason;
    const std::unique_ptr<CPixelImage> picture = read(FuzzInputPath(data, size), kFuzzMostPixels, reason);
    if (!picture) {
        if (reason.empty())
            std::abort();
        return 0;
    }
    if (picture->type != Rgb || picture->pixels == nullptr || picture->width < 1 || picture->height < 1 ||
        static_cast<int64_t>(picture->width) * picture->height > kFuzzMostPixels)
        std::abort();
    TouchPixels(*picture);
    return 0;
}
