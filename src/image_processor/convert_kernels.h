#pragma once

#include <cstddef>
#include <cstdint>

// The whole-image and per-row loops of ImageProcessor::ConvertImage, compiled for every SIMD target and
// chosen at run time. Each converts `count` pixels starting at pixel index `start`; source and
// destination have the same size, so a pixel has the same index in both, and `plane` (width x height)
// locates the planes of a planar image.
namespace ImageProcessor::detail {

using ConvertKernel = void (*)(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);

// Weighted grey: (9797 R + 19235 G + 3736 B + 16384) >> 15. Fast grey: (R + 2 G + B + 2) >> 2.
void RgbToGrayWeighted(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);
void RgbToGrayFast(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);
void PlanarToGrayWeighted(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);
void PlanarToGrayFast(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);
void RgbToPlanar(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);
void PlanarToRgb(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);
void GrayToRgb(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);
void GrayToPlanar(const uint8_t* source, uint8_t* destination, size_t plane, size_t start, size_t count);

}  // namespace ImageProcessor::detail
