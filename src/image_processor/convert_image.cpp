#include <cstddef>
#include <cstdint>

#include "image_processor/accelerator.h"
#include "image_processor/image_processor.h"
#include "image_processor/operation_support.h"

namespace ImageProcessor {

namespace {

// BT.601 luma weights in 15-bit fixed point; they sum to 32768, so the rounded result stays within 255.
struct WeightedGray {
    static uint8_t Of(uint32_t r, uint32_t g, uint32_t b)
    {
        return static_cast<uint8_t>((9797 * r + 19235 * g + 3736 * b + 16384) >> 15);
    }
};

// The rounded mean with green counted twice.
struct FastGray {
    static uint8_t Of(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint8_t>((r + 2 * g + b + 2) >> 2); }
};

// Each kernel converts `count` pixels starting at pixel index `start`; source and destination have the
// same size, so a pixel has the same index in both, and `plane` (width x height) locates the planes.
using Kernel = void (*)(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);

template <class Formula>
void RgbToGray(const uint8_t* source, uint8_t* destination, size_t, size_t start, size_t count)
{
    const uint8_t* from = source + 3 * start;
    uint8_t* to = destination + start;
    for (size_t i = 0; i < count; ++i)
        to[i] = Formula::Of(from[3 * i], from[3 * i + 1], from[3 * i + 2]);
}

template <class Formula>
void PlanarToGray(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const uint8_t* red = source + start;
    const uint8_t* green = red + plane;
    const uint8_t* blue = green + plane;
    uint8_t* to = destination + start;
    for (size_t i = 0; i < count; ++i)
        to[i] = Formula::Of(red[i], green[i], blue[i]);
}

void RgbToPlanar(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const uint8_t* from = source + 3 * start;
    uint8_t* red = destination + start;
    uint8_t* green = red + plane;
    uint8_t* blue = green + plane;
    for (size_t i = 0; i < count; ++i) {
        red[i] = from[3 * i];
        green[i] = from[3 * i + 1];
        blue[i] = from[3 * i + 2];
    }
}

void PlanarToRgb(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const uint8_t* red = source + start;
    const uint8_t* green = red + plane;
    const uint8_t* blue = green + plane;
    uint8_t* to = destination + 3 * start;
    for (size_t i = 0; i < count; ++i) {
        to[3 * i] = red[i];
        to[3 * i + 1] = green[i];
        to[3 * i + 2] = blue[i];
    }
}

void GrayToRgb(const uint8_t* source, uint8_t* destination, size_t, size_t start, size_t count)
{
    const uint8_t* from = source + start;
    uint8_t* to = destination + 3 * start;
    for (size_t i = 0; i < count; ++i) {
        to[3 * i] = from[i];
        to[3 * i + 1] = from[i];
        to[3 * i + 2] = from[i];
    }
}

void GrayToPlanar(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count)
{
    const uint8_t* from = source + start;
    uint8_t* red = destination + start;
    uint8_t* green = red + plane;
    uint8_t* blue = green + plane;
    for (size_t i = 0; i < count; ++i) {
        red[i] = from[i];
        green[i] = from[i];
        blue[i] = from[i];
    }
}

// The conversion for a pair of types, chosen once before any pixel is touched; null for a pair outside
// the table.
Kernel SelectKernel(ImageType from, ImageType to, bool fastGray)
{
    if (from == Rgb && to == Gray)
        return fastGray ? RgbToGray<FastGray> : RgbToGray<WeightedGray>;
    if (from == RgbPlanar && to == Gray)
        return fastGray ? PlanarToGray<FastGray> : PlanarToGray<WeightedGray>;
    if (from == Rgb && to == RgbPlanar)
        return RgbToPlanar;
    if (from == RgbPlanar && to == Rgb)
        return PlanarToRgb;
    if (from == Gray && to == Rgb)
        return GrayToRgb;
    if (from == Gray && to == RgbPlanar)
        return GrayToPlanar;
    return nullptr;
}

}  // namespace

void ConvertImage(const CPixelImage* source, CPixelImage* destination, bool fastGray, const Roi* roi)
{
    if (roi == nullptr) {
        const AcceleratorConvertImage accelerated = AcceleratorConvertImageEntry();
        if (accelerated != nullptr && accelerated(source, destination, fastGray ? 1 : 0) != 0)
            return;
    }

    if (source->width != destination->width || source->height != destination->height) {
        detail::PrintError("error: input and output image do not match for ImageProcessor::ConvertImage\n");
        return;
    }

    if (source->type == destination->type) {
        CopyImage(source, destination, roi, true);
        return;
    }

    const Kernel kernel = SelectKernel(source->type, destination->type, fastGray);
    if (kernel == nullptr || source->width <= 0 || source->height <= 0)
        return;

    const size_t width = static_cast<size_t>(source->width);
    const size_t plane = width * static_cast<size_t>(source->height);
    if (roi == nullptr) {
        kernel(source->pixels, destination->pixels, plane, 0, plane);
        return;
    }

    const detail::ClampedRegion region = detail::ClampRegion(*roi, source->width, source->height);
    if (region.Empty())
        return;
    for (int32_t row = region.top; row <= region.bottom; ++row)
        kernel(source->pixels, destination->pixels, plane,
               static_cast<size_t>(row) * width + static_cast<size_t>(region.left), region.Width());
}

}  // namespace ImageProcessor
