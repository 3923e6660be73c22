/*
 * Copies a whole image as one block, cuts a region out into a smaller image, or copies a region to
 * the same place in an equally sized one. CopyImage does the checking, and only then does
 * CopyRegion move rows, so a rejected call leaves the destination unwritten. A cut-out must lie
 * fully inside the source, whereas an in-place region is trimmed to it.
 */
#include <cstddef>
#include <cstdint>

#include "image_processor/image_processor.h"
#include "image_processor/operation_support.h"

namespace ImageProcessor {

namespace {

// Copies the clamped region row by row, one block per row (per row and plane for RgbPlanar). In place,
// each block goes to the same byte position; otherwise the rows are packed into a destination of the
// region's size.
void CopyRegion(const CPixelImage& source, CPixelImage& destination, const detail::ClampedRegion& region, bool inPlace)
{
    const size_t width = static_cast<size_t>(source.width);
    const size_t plane = width * static_cast<size_t>(source.height);
    const size_t regionWidth = region.Width();
    // Planes of a packed destination are this far apart; in place, the destination has the
    // source's format and so shares its plane size.
    const size_t regionPlane = regionWidth * region.Height();
    const uint8_t* from = source.pixels;
    uint8_t* to = destination.pixels;

    for (int32_t row = region.top; row <= region.bottom; ++row) {
        const size_t sourceOffset = static_cast<size_t>(row) * width + static_cast<size_t>(region.left);
        // For a source 10 wide and a region with left 2, right 5, top 3 and bottom 4, row 4 is
        // read from pixel 42 and packed at pixel 4.
        const size_t packedOffset = static_cast<size_t>(row - region.top) * regionWidth;
        switch (source.type) {
            case Gray:
                detail::CopyBytes(to + (inPlace ? sourceOffset : packedOffset), from + sourceOffset, regionWidth);
                break;
            case Rgb:
                detail::CopyBytes(to + 3 * (inPlace ? sourceOffset : packedOffset), from + 3 * sourceOffset,
                                  3 * regionWidth);
                break;
            case RgbPlanar:
                for (size_t p = 0; p < 3; ++p) {
                    // Continuing with a source 6 rows high, the green part of row 4 is read from
                    // byte 60 + 42 = 102 and packed at 8 + 4 = 12.
                    const size_t target = inPlace ? p * plane + sourceOffset : p * regionPlane + packedOffset;
                    detail::CopyBytes(to + target, from + p * plane + sourceOffset, regionWidth);
                }
                break;
            default:
                return;
        }
    }
}

}  // namespace

void CopyImage(const CPixelImage* source, CPixelImage* destination, const Roi* roi, bool inPlace)
{
    if (roi != nullptr && !inPlace) {
        // Widened, so that extreme bounds cannot overflow.
        const int64_t regionWidth = int64_t{roi->right} - roi->left + 1;
        const int64_t regionHeight = int64_t{roi->bottom} - roi->top + 1;
        // Tested before the region's position, so a region that is both the wrong size and outside
        // the image reports the size.
        if (destination->width != regionWidth || destination->height != regionHeight ||
            destination->type != source->type) {
            detail::PrintError("error: ROI and output image do not match for ImageProcessor::CopyImage\n");
            return;
        }
    } else if (!source->SameFormat(*destination)) {
        detail::PrintError("error: input and output image do not match for ImageProcessor::CopyImage\n");
        return;
    }

    // Without a region the inPlace flag has no effect.
    if (roi == nullptr) {
        detail::CopyBytes(destination->pixels, source->pixels, source->PixelByteCount());
        return;
    }

    // Clamping a cut-out would shrink it, and its packed rows would no longer fill the
    // destination, so a bound outside the image is refused instead.
    if (!inPlace) {
        const int32_t lastColumn = source->width - 1;
        const int32_t lastRow = source->height - 1;
        if (roi->left < 0 || roi->left > lastColumn || roi->right < 0 || roi->right > lastColumn || roi->top < 0 ||
            roi->top > lastRow || roi->bottom < 0 || roi->bottom > lastRow) {
            detail::PrintError("error: ROI is out of image in ImageProcessor::CopyImage\n");
            return;
        }
    }

    // Changes nothing for a cut-out that passed the test above. In place, columns 5 to 20 of a 10
    // wide image become 5 to 9, and reversed bounds leave an empty region that copies nothing.
    const detail::ClampedRegion region = detail::ClampRegion(*roi, source->width, source->height);
    if (!region.Empty())
        CopyRegion(*source, *destination, region, inPlace);
}

}  // namespace ImageProcessor
