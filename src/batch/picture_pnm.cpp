// PGM and PPM pictures: read by the image library's reader, written as binary PPM ("P6").

#include "batch/picture_formats.h"

std::unique_ptr<CPixelImage> ReadPnmPicture(const std::string& path, int64_t maxPixels, std::string& reason)
{
    return ReadWithImageLibrary(path, &CPixelImage::LoadPnm,
                                "not a readable PGM or PPM picture (binary P5 or P6, maximum value 255, complete)",
                                maxPixels, reason);
}

bool WritePpmPicture(FILE* file, const CPixelImage& image, PngCompression, std::string& reason)
{
    char header[64];
    const int length = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", image.width, image.height);
    return WriteAll(file, header, static_cast<size_t>(length), reason) &&
           WriteAll(file, image.pixels, image.PixelByteCount(), reason);
}
