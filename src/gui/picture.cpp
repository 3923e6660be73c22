#include "gui/picture.h"

#include <algorithm>
#include <cstdint>

#include "gui/picture_rows.h"
#include "image/pixel_image.h"

int32_t PictureStride(int32_t width)
{
    return (3 * width + 3) & ~3;
}

size_t PictureByteCount(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<size_t>(PictureStride(width)) * static_cast<size_t>(height);
}

bool CanConvertPicture(const CPixelImage& image)
{
    if (image.width < 0 || image.height < 0)
        return false;
    if (image.width == 0 || image.height == 0)
        return true;
    // Three bytes per pixel are read for every type but Gray; a picture wider than a row can address
    // is refused rather than wrapped.
    if (image.width > (INT32_MAX - 3) / 3)
        return false;
    const size_t samples = image.type == Gray ? 1 : 3;
    const size_t needed = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * samples;
    return image.pixels != nullptr && image.PixelByteCount() >= needed;
}

void ConvertPicture(const CPixelImage& image, uint8_t* pixels)
{
    ConvertPictureSamples(image.pixels, image.width, image.height, image.type == Gray, pixels);
}

void ConvertPictureSamples(const uint8_t* samples, int32_t width, int32_t height, bool grey, uint8_t* pixels)
{
    const size_t stride = static_cast<size_t>(PictureStride(width));
    const size_t sourceRow = static_cast<size_t>(width) * (grey ? 1 : 3);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = samples + static_cast<size_t>(y) * sourceRow;
        uint8_t* target = pixels + static_cast<size_t>(height - 1 - y) * stride;
        if (grey)
            SpreadPictureRow(source, target, static_cast<size_t>(width));
        else
            SwapPictureRow(source, target, static_cast<size_t>(width));
    }
}

namespace {

void PaintBlue(uint8_t* pixels, int32_t width, int32_t height, int64_t x, int64_t y)
{
    if (x < 0 || x >= width || y < 0 || y >= height)
        return;
    uint8_t* pixel = pixels + static_cast<size_t>(height - 1 - y) * PictureStride(width) + 3 * static_cast<size_t>(x);
    pixel[0] = 255;
    pixel[1] = 0;
    pixel[2] = 0;
}

}  // namespace

void DrawSelectionFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                        int32_t bottom)
{
    // 64-bit edges, so edges at the ends of the 32-bit range cannot overflow by one.
    const int64_t right64 = std::min<int64_t>(right, int64_t{width} - 1);
    const int64_t bottom64 = std::min<int64_t>(bottom, int64_t{height} - 1);
    // The loops run over the part of each edge inside the picture only, so far-off corners cost nothing.
    if (left < right64) {
        for (int64_t x = std::max<int64_t>(left, 0); x < right64; ++x) {
            PaintBlue(pixels, width, height, x, top);
            PaintBlue(pixels, width, height, x, bottom64 - 1);
        }
    }
    for (int64_t y = std::max<int64_t>(int64_t{top} + 1, 0); y < bottom64; ++y) {
        PaintBlue(pixels, width, height, left, y);
        PaintBlue(pixels, width, height, right64 - 1, y);
    }
}
