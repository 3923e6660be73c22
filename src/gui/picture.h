#pragma once

#include <cstddef>
#include <cstdint>

class CPixelImage;

// The screen layout of an image widget's picture: rows bottom-up, each 3 x width bytes in the order
// blue, green, red, padded to a multiple of four bytes.

// Bytes per row: 3 x width rounded up to the next multiple of 4.
int32_t PictureStride(int32_t width);

// Bytes of a whole picture in that layout.
size_t PictureByteCount(int32_t width, int32_t height);

// True when the image's buffer holds every sample that ConvertPicture reads: a size of at least 0 by 0
// and, unless it is empty, pixels of the length its type needs.
bool CanConvertPicture(const CPixelImage& image);

// Writes the image into `pixels` (PictureByteCount bytes) in the screen layout. A Gray sample v becomes
// v, v, v; every other type is read as three interleaved bytes per pixel, s0, s1, s2 becoming s2, s1, s0.
// The padding bytes at the end of each row are left as they are.
void ConvertPicture(const CPixelImage& image, uint8_t* pixels);

// The same from bare samples: one byte per pixel when `grey`, else three.
void ConvertPictureSamples(const uint8_t* samples, int32_t width, int32_t height, bool grey, uint8_t* pixels);

// Draws the one-pixel blue selection frame of the box left..right-1 x top..bottom-1 into a picture in the
// screen layout. right and bottom are first limited to the picture; positions outside it are skipped.
void DrawSelectionFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                        int32_t bottom);
