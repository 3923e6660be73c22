#pragma once

#include "image/pixel_image.h"

// A rectangle of image positions; all four bounds are inclusive. Columns count from the left edge and
// rows from the top row of the picture.
struct Roi {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Image operations. None returns a result: a mismatch prints one "error: " line naming the operation on
// standard output and leaves the destination untouched. None tests that the pixel buffers exist.
namespace ImageProcessor {

// Copies the whole image (roi null), cuts a region out into a destination of the region's size
// (inPlace false), or copies a region into the same place of a destination of the source's size
// (inPlace true).
void CopyImage(const CPixelImage* source, CPixelImage* destination, const Roi* roi, bool inPlace);

// Converts between Gray, Rgb and RgbPlanar of the same size, over the whole image or a region.
// fastGray picks (R + 2G + B + 2) >> 2 instead of the BT.601-weighted grey.
void ConvertImage(const CPixelImage* source, CPixelImage* destination, bool fastGray, const Roi* roi);

// Scales source (or a region of it) to the destination's size: exact reduction when the factors are
// whole numbers, else bilinear (interpolate true) or nearest pixel.
void Resize(const CPixelImage* source, CPixelImage* destination, const Roi* roi, bool interpolate);

// output = |first - second| byte by byte; output may be first or second.
void AbsoluteDifference(const CPixelImage* first, const CPixelImage* second, CPixelImage* output);

}  // namespace ImageProcessor
