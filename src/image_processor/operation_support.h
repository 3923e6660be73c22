#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image_processor/image_processor.h"

// Helpers shared by the ImageProcessor operations; not part of the subsystem's interface.
namespace ImageProcessor::detail {

inline void PrintError(const char* line)
{
    std::fputs(line, stdout);
}

// One block copy; safe when both ranges are the same and when there is nothing to copy.
inline void CopyBytes(uint8_t* destination, const uint8_t* source, size_t count)
{
    if (count != 0)
        std::memmove(destination, source, count);
}

// A region clamped into an image, as working copies; the caller's record is not changed.
struct ClampedRegion {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    bool Empty() const { return left > right || top > bottom; }
    size_t Width() const { return static_cast<size_t>(right - left + 1); }
    size_t Height() const { return static_cast<size_t>(bottom - top + 1); }
};

inline int32_t ClampInto(int32_t value, int32_t last)
{
    return value < 0 ? 0 : (value > last ? last : value);
}

// Clamps the bounds into columns 0 to width - 1 and rows 0 to height - 1. An image without pixels gives
// an empty region, so nothing is read from it.
inline ClampedRegion ClampRegion(const Roi& roi, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return {0, 0, -1, -1};
    return {ClampInto(roi.left, width - 1), ClampInto(roi.top, height - 1), ClampInto(roi.right, width - 1),
            ClampInto(roi.bottom, height - 1)};
}

}  // namespace ImageProcessor::detail
