#include "support/picture_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace test_support {

Bytes PixelsOf(const CPixelImage& image)
{
    if (image.pixels == nullptr)
        return {};
    return Bytes(image.pixels, image.pixels + image.PixelByteCount());
}

Bytes PatternSamples(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    Bytes samples;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < bytesPerPixel; ++c)
                samples.push_back(static_cast<uint8_t>(1 + 37 * x + 11 * y + 83 * c));
    return samples;
}

namespace {

void Put16(Bytes& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

Bytes Encode(const BmpFile& file)
{
    Bytes bytes(54, 0);
    const uint32_t offset = file.offset.value_or(static_cast<uint32_t>(54 + file.gap.size()));
    Put16(bytes, 0, file.signature);
    Put32(bytes, 2, static_cast<uint32_t>(54 + file.gap.size() + file.array.size()));
    Put16(bytes, 6, file.reserved1);
    Put16(bytes, 8, file.reserved2);
    Put32(bytes, 10, offset);
    Put32(bytes, 14, file.infoSize);
    Put32(bytes, 18, static_cast<uint32_t>(file.width));
    Put32(bytes, 22, static_cast<uint32_t>(file.height));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, file.bitsPerPixel);
    Put32(bytes, 30, file.compression);
    Put32(bytes, 34, static_cast<uint32_t>(file.array.size()));
    Put32(bytes, 38, 2835);
    Put32(bytes, 42, 2835);
    Put32(bytes, 46, file.coloursUsed);
    bytes.insert(bytes.end(), file.gap.begin(), file.gap.end());
    bytes.insert(bytes.end(), file.array.begin(), file.array.end());
    return bytes;
}

Bytes StoreBmpRows(const Bytes& picture, int32_t width, int32_t height, uint16_t bitsPerPixel, bool topDown)
{
    const int32_t fileBytes = bitsPerPixel / 8;
    const int32_t imageBytes = bitsPerPixel == 8 ? 1 : 3;
    const int32_t padding = (4 - (width * fileBytes) % 4) % 4;
    Bytes array;
    for (int32_t row = 0; row < height; ++row) {
        const int32_t y = topDown ? row : height - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = picture.data() + (static_cast<size_t>(y) * width + x) * imageBytes;
            if (imageBytes == 1) {
                array.push_back(pixel[0]);
                continue;
            }
            array.insert(array.end(), {pixel[2], pixel[1], pixel[0]});
            if (fileBytes == 4)
                array.push_back(0x77);
        }
        array.insert(array.end(), static_cast<size_t>(padding), 0xEE);
    }
    return array;
}

BmpFile PatternBmp(int32_t width, int32_t height, uint16_t bitsPerPixel, bool topDown)
{
    BmpFile file;
    file.width = width;
    file.height = topDown ? -height : height;
    file.bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel == 8) {
        // A palette that is not the identity, so a reader that maps through it shows.
        for (int entry = 0; entry < 256; ++entry)
            file.gap.insert(file.gap.end(), {uint8_t(255 - entry), uint8_t(entry / 2), uint8_t(9), uint8_t(0)});
    }
    file.array =
        StoreBmpRows(PatternSamples(width, height, bitsPerPixel == 8 ? 1 : 3), width, height, bitsPerPixel, topDown);
    return file;
}

std::string PatternPnm(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    const Bytes samples = PatternSamples(width, height, bytesPerPixel);
    return std::string(bytesPerPixel == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) +
           "\n255\n" + std::string(samples.begin(), samples.end());
}

uint64_t Bmp24ArrayBytes(int32_t width, int32_t height)
{
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
    return stride * static_cast<uint64_t>(height);
}

bool WriteSparseBmp(const std::string& path, int32_t width, int32_t height)
{
    BmpFile header;
    header.width = width;
    header.height = height;
    Bytes bytes = Encode(header);
    const uint64_t arrayBytes = Bmp24ArrayBytes(width, height);
    Put32(bytes, 2, static_cast<uint32_t>(bytes.size() + arrayBytes));
    Put32(bytes, 34, static_cast<uint32_t>(arrayBytes));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    std::error_code error;
    std::filesystem::resize_file(path, bytes.size() + arrayBytes, error);
    return !error;
}

}  // namespace test_support
