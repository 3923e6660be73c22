/*
 * Sizes, allocates and frees the pixel buffer of an image. The constructor and the file readers
 * set the dimensions first, because AllocatePixels takes its size from the fields through
 * PixelByteCount.
 */
#include "image/pixel_image.h"

#include <cstddef>
#include <new>
#include <type_traits>

// The accelerator library reads these records directly.
static_assert(std::is_standard_layout_v<CPixelImage>);
static_assert(sizeof(ImageType) == 4);
static_assert(offsetof(CPixelImage, width) == 0);
static_assert(offsetof(CPixelImage, height) == 4);
static_assert(offsetof(CPixelImage, bytesPerPixel) == 8);
// With 8-byte pointers, the three int32_t fields end at 12 and alignment moves the pointer to 16.
static_assert(offsetof(CPixelImage, pixels) == 16 || (sizeof(void*) == 4 && offsetof(CPixelImage, pixels) == 12));
static_assert(offsetof(CPixelImage, type) == offsetof(CPixelImage, pixels) + sizeof(uint8_t*));
static_assert(offsetof(CPixelImage, ownsPixels) == offsetof(CPixelImage, type) + 4);
static_assert(sizeof(bool) == 1);

int32_t BytesPerPixelOf(ImageType type)
{
    switch (type) {
        case Gray:
            return 1;
        case Rgb:
        case RgbPlanar:
            return 3;
    }
    return 0;
}

CPixelImage::CPixelImage(int32_t width, int32_t height, ImageType type, bool withoutBuffer)
    : width(width), height(height), bytesPerPixel(BytesPerPixelOf(type)), type(type)
{
    if (!withoutBuffer && bytesPerPixel != 0 && width >= 0 && height >= 0)
        AllocatePixels();
}

CPixelImage::~CPixelImage()
{
    ReleasePixels();
}

void CPixelImage::ReleasePixels()
{
    if (pixels == nullptr)
        return;
    // A buffer the image does not own is only forgotten here, so its owner must free it.
    if (ownsPixels)
        delete[] pixels;
    pixels = nullptr;
    ownsPixels = false;
}

bool CPixelImage::SameFormat(const CPixelImage& other) const
{
    return width == other.width && height == other.height && type == other.type;
}

size_t CPixelImage::PixelByteCount() const
{
    // A negative dimension cast to size_t would become a huge count.
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerPixel);
}

bool CPixelImage::AllocatePixels()
{
    ReleasePixels();
    // The bytes are uninitialised. A 4 x 2 Rgb image gets 25 bytes, and a 0 x 0 one still gets a
    // non-null one-byte buffer.
    pixels = new (std::nothrow) uint8_t[PixelByteCount() + 1];
    ownsPixels = pixels != nullptr;
    return ownsPixels;
}
