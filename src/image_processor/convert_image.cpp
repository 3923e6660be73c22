/*
 * Converts between grey, interleaved RGB and planar RGB by handing runs of pixels to one kernel. A
 * whole-image call is offered to the accelerator first; when that is unbound or answers zero, the
 * sizes are checked, equal types go to CopyImage, and other pairs run through a kernel chosen
 * once, over the whole image or row by row over the clamped region.
 */
#include <cstddef>
#include <cstdint>

#include "image_processor/accelerator.h"
#include "image_processor/convert_kernels.h"
#include "image_processor/image_processor.h"
#include "image_processor/operation_support.h"

namespace ImageProcessor {

namespace {

using detail::ConvertKernel;

// The conversion for a pair of types, chosen once before any pixel is touched; null for a pair outside
// the table.
ConvertKernel SelectKernel(ImageType from, ImageType to, bool fastGray)
{
    if (from == Rgb && to == Gray)
        return fastGray ? detail::RgbToGrayFast : detail::RgbToGrayWeighted;
    if (from == RgbPlanar && to == Gray)
        return fastGray ? detail::PlanarToGrayFast : detail::PlanarToGrayWeighted;
    if (from == Rgb && to == RgbPlanar)
        return detail::RgbToPlanar;
    if (from == RgbPlanar && to == Rgb)
        return detail::PlanarToRgb;
    if (from == Gray && to == Rgb)
        return detail::GrayToRgb;
    if (from == Gray && to == RgbPlanar)
        return detail::GrayToPlanar;
    return nullptr;
}

}  // namespace

void ConvertImage(const CPixelImage* source, CPixelImage* destination, bool fastGray, const Roi* roi)
{
    // The accelerator entry takes no region, so only whole-image calls go to it. A call it serves
    // returns before the size check below.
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

    const ConvertKernel kernel = SelectKernel(source->type, destination->type, fastGray);
    // An unsupported pair or an empty image ends without a message. Past this point both sizes are
    // positive, so the casts to size_t cannot wrap.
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
    // The plane size stays that of the full image. With width 640, left 10 and right 19, row 2
    // starts at pixel 2 * 640 + 10 = 1290 and converts 10 pixels.
    for (int32_t row = region.top; row <= region.bottom; ++row)
        kernel(source->pixels, destination->pixels, plane,
               static_cast<size_t>(row) * width + static_cast<size_t>(region.left), region.Width());
}

}  // namespace ImageProcessor
