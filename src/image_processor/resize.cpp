#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_processor/image_processor.h"
#include "image_processor/operation_support.h"

namespace ImageProcessor {

namespace {

// The part of the source being scaled, already checked to lie inside it and to be non-empty.
struct SourceRegion {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// Fixed-point weights are 10-bit: 1024 stands for the whole of the right or lower neighbour.
constexpr int32_t kWeightOne = 1024;

// Destination pixel (x, y) is source pixel (left + x * sx, top + y * sy): the top-left pixel of each
// block, no averaging.
template <int Channels>
void ReduceExactly(const CPixelImage& source, CPixelImage& destination, const SourceRegion& region)
{
    const size_t sourceStride = static_cast<size_t>(source.width) * Channels;
    const size_t width = static_cast<size_t>(destination.width);
    const size_t stepX = static_cast<size_t>(region.width / destination.width) * Channels;
    const size_t stepY = static_cast<size_t>(region.height / destination.height);
    const uint8_t* sourceRow =
        source.pixels + static_cast<size_t>(region.top) * sourceStride + static_cast<size_t>(region.left) * Channels;
    uint8_t* to = destination.pixels;
    for (int32_t y = 0; y < destination.height; ++y, sourceRow += stepY * sourceStride) {
        const uint8_t* from = sourceRow;
        for (size_t x = 0; x < width; ++x, from += stepX, to += Channels) {
            for (int c = 0; c < Channels; ++c)
                to[c] = from[c];
        }
    }
}

// Source position and weight of one destination column or row. When the position has reached the
// source's last column (row), the pair starts one before it and takes the last one whole, so the
// neighbour read at +1 always exists.
struct BilinearTap {
    size_t offset;   // bytes from the start of the row (columns) or of the buffer (rows)
    int32_t weight;  // of the right (lower) neighbour, 0 to 1024
};

// regionStart and regionSize describe the region along one axis, sourceSize the source's extent and
// targetSize the destination's; step is the byte distance between neighbours along the axis.
std::vector<BilinearTap> BilinearTaps(int32_t regionStart, int32_t regionSize, int32_t sourceSize, int32_t targetSize,
                                      size_t step)
{
    const float factor = static_cast<float>(regionSize) / static_cast<float>(targetSize);
    std::vector<BilinearTap> taps(static_cast<size_t>(targetSize));
    for (int32_t i = 0; i < targetSize; ++i) {
        const int64_t offset = int64_t{i} * regionSize / targetSize;
        if (regionStart + offset < sourceSize - 1) {
            const double fraction = static_cast<double>(i) * static_cast<double>(factor) - static_cast<double>(offset);
            // On sources wider or higher than about 16,384 pixels the single-precision factor can put the
            // product a hair outside its pixel, giving a weight of -1 or 1025; held within 0 to 1024, every
            // sample stays within 0 to 255. Elsewhere the clamp changes nothing.
            const int32_t weight = std::clamp(static_cast<int32_t>(fraction * kWeightOne), 0, kWeightOne);
            taps[static_cast<size_t>(i)] = {static_cast<size_t>(regionStart + offset) * step, weight};
        } else {
            taps[static_cast<size_t>(i)] = {static_cast<size_t>(sourceSize - 2) * step, kWeightOne};
        }
    }
    return taps;
}

// Blends each destination column of one source row horizontally: p(c) x (1024 - wx) + p(c + 1) x wx.
template <int Channels>
void BlendColumns(const uint8_t* row, const std::vector<BilinearTap>& columns, int32_t* blended)
{
    for (const BilinearTap& column : columns) {
        const uint8_t* p = row + column.offset;
        const int32_t rightWeight = column.weight;
        const int32_t leftWeight = kWeightOne - column.weight;
        for (int c = 0; c < Channels; ++c)
            blended[c] = p[c] * leftWeight + p[c + Channels] * rightWeight;
        blended += Channels;
    }
}

// Each sample is (p00 (1024 - wx)(1024 - wy) + p10 wx (1024 - wy) + p01 (1024 - wx) wy + p11 wx wy) >> 20,
// formed as the vertical blend of two horizontal blends, which is the same integer. The largest sum,
// 255 x 1024 x 1024, fits a signed 32-bit integer.
template <int Channels>
void ResizeBilinear(const CPixelImage& source, CPixelImage& destination, const SourceRegion& region)
{
    const size_t sourceStride = static_cast<size_t>(source.width) * Channels;
    const std::vector<BilinearTap> columns =
        BilinearTaps(region.left, region.width, source.width, destination.width, Channels);
    const std::vector<BilinearTap> rows =
        BilinearTaps(region.top, region.height, source.height, destination.height, sourceStride);

    const size_t rowSamples = static_cast<size_t>(destination.width) * Channels;
    std::vector<int32_t> upper(rowSamples), lower(rowSamples);
    uint8_t* to = destination.pixels;
    for (const BilinearTap& row : rows) {
        const uint8_t* upperRow = source.pixels + row.offset;
        BlendColumns<Channels>(upperRow, columns, upper.data());
        BlendColumns<Channels>(upperRow + sourceStride, columns, lower.data());
        const int32_t lowerWeight = row.weight;
        const int32_t upperWeight = kWeightOne - row.weight;
        for (size_t i = 0; i < rowSamples; ++i)
            to[i] = static_cast<uint8_t>((upper[i] * upperWeight + lower[i] * lowerWeight) >> 20);
        to += rowSamples;
    }
}

// Source index for destination index i: x * rw / W' rounded to nearest (halves down) when reducing, the
// index under the destination pixel's centre (exact boundaries down) when enlarging.
std::vector<size_t> NearestOffsets(int32_t regionStart, int32_t regionSize, int32_t targetSize, size_t step)
{
    std::vector<size_t> offsets(static_cast<size_t>(targetSize));
    const int64_t bias = std::min(regionSize, targetSize) - 1;
    for (int32_t i = 0; i < targetSize; ++i) {
        const int64_t index = (2 * int64_t{i} * regionSize + bias) / (2 * int64_t{targetSize});
        offsets[static_cast<size_t>(i)] = static_cast<size_t>(regionStart + index) * step;
    }
    return offsets;
}

template <int Channels>
void ResizeNearest(const CPixelImage& source, CPixelImage& destination, const SourceRegion& region)
{
    const size_t sourceStride = static_cast<size_t>(source.width) * Channels;
    const std::vector<size_t> columns = NearestOffsets(region.left, region.width, destination.width, Channels);
    const std::vector<size_t> rows = NearestOffsets(region.top, region.height, destination.height, sourceStride);

    uint8_t* to = destination.pixels;
    for (const size_t row : rows) {
        const uint8_t* from = source.pixels + row;
        for (const size_t column : columns) {
            for (int c = 0; c < Channels; ++c)
                to[c] = from[column + c];
            to += Channels;
        }
    }
}

enum class Scaling { ExactReduction, Bilinear, Nearest };

template <int Channels>
void ResizeRegion(const CPixelImage& source, CPixelImage& destination, const SourceRegion& region, Scaling scaling)
{
    switch (scaling) {
        case Scaling::ExactReduction:
            ReduceExactly<Channels>(source, destination, region);
            break;
        case Scaling::Bilinear:
            ResizeBilinear<Channels>(source, destination, region);
            break;
        case Scaling::Nearest:
            ResizeNearest<Channels>(source, destination, region);
            break;
    }
}

}  // namespace

void Resize(const CPixelImage* source, CPixelImage* destination, const Roi* roi, bool interpolate)
{
    if (source->type != destination->type || source->type == RgbPlanar) {
        detail::PrintError("error: input and output image do not match in ImageProcessor::Resize\n");
        return;
    }
    if (source->width == destination->width && source->height == destination->height) {
        CopyImage(source, destination, nullptr, false);
        return;
    }
    // Only Gray and Rgb are scaled; a type outside the enumeration is left alone without a message.
    if (source->type != Gray && source->type != Rgb)
        return;

    SourceRegion region{0, 0, source->width, source->height};
    if (roi != nullptr) {
        if (roi->left < 0 || roi->top < 0 || roi->right >= source->width || roi->bottom >= source->height) {
            detail::PrintError("error: provided ROI in ImageProcessor::Resize exceeds input image boundaries\n");
            return;
        }
        if (roi->left > roi->right || roi->top > roi->bottom) {
            detail::PrintError("error: provided ROI in ImageProcessor::Resize is empty\n");
            return;
        }
        region = {roi->left, roi->top, roi->right - roi->left + 1, roi->bottom - roi->top + 1};
    } else if (source->width <= 0 || source->height <= 0) {
        detail::PrintError("error: input image has zero width or height in ImageProcessor::Resize\n");
        return;
    }
    if (destination->width <= 0 || destination->height <= 0) {
        detail::PrintError("error: output image has zero width or height in ImageProcessor::Resize\n");
        return;
    }

    // Whole-number factors on both axes pick one pixel per block; everything else is the general case.
    const bool exact = region.width > destination->width && region.width % destination->width == 0 &&
                       region.height > destination->height && region.height % destination->height == 0;
    const Scaling scaling = exact ? Scaling::ExactReduction : (interpolate ? Scaling::Bilinear : Scaling::Nearest);
    // The bilinear case always reads a pixel and its right and lower neighbours.
    if (scaling == Scaling::Bilinear && (source->width < 2 || source->height < 2)) {
        detail::PrintError(
            "error: bilinear interpolation needs an input image of at least 2 by 2 pixels in "
            "ImageProcessor::Resize\n");
        return;
    }

    if (source->type == Gray)
        ResizeRegion<1>(*source, *destination, region, scaling);
    else
        ResizeRegion<3>(*source, *destination, region, scaling);
}

}  // namespace ImageProcessor
