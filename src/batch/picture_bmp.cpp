// BMP pictures: read by the image library's reader, written as 24-bit uncompressed files.

#include "batch/picture_formats.h"

#include <cstdint>
#include <vector>

namespace {

void PutLe16(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* bytes, uint32_t value)
{
    PutLe16(bytes, value & 0xffff);
    PutLe16(bytes + 2, value >> 16);
}

}  // namespace

std::unique_ptr<CPixelImage> ReadBmpPicture(const std::string& path, int64_t maxPixels, std::string& reason)
{
    return ReadWithImageLibrary(path, &CPixelImage::LoadBmp,
                                "not a readable BMP picture (uncompressed, 8, 24 or 32 bits per pixel, complete)",
                                maxPixels, reason);
}

// Rows bottom first, each padded to four bytes.
bool WriteBmpPicture(FILE* file, const CPixelImage& image, PngCompression, std::string& reason)
{
    const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
    const uint64_t arrayBytes = static_cast<uint64_t>(stride) * static_cast<uint32_t>(image.height);
    if (arrayBytes + 54 > UINT32_MAX) {
        reason = "too large for a BMP file";
        return false;
    }
    uint8_t header[54] = {'B', 'M'};
    PutLe32(header + 2, static_cast<uint32_t>(arrayBytes + 54));
    PutLe32(header + 10, 54);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<uint32_t>(image.width));
    PutLe32(header + 22, static_cast<uint32_t>(image.height));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);
    PutLe32(header + 34, static_cast<uint32_t>(arrayBytes));
    PutLe32(header + 38, 2835);  // 72 dots per inch
    PutLe32(header + 42, 2835);
    if (!WriteAll(file, header, sizeof header, reason))
        return false;
    std::vector<uint8_t> row(stride, 0);
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* source = image.pixels + static_cast<size_t>(y) * image.width * 3;
        for (int32_t x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = source[x * 3 + 2];
            row[x * 3 + 1] = source[x * 3 + 1];
            row[x * 3 + 2] = source[x * 3 + 0];
        }
        if (!WriteAll(file, row.data(), row.size(), reason))
            return false;
    }
    return true;
}
