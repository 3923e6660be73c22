#pragma once

// Picture files made by the tests: crafted BMP files, PGM/PPM files and large sparse BMP files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/pixel_image.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

// The image's pixel bytes (PixelByteCount of them), or none when it has no buffer.
Bytes PixelsOf(const CPixelImage& image);

// A test picture: sample values that differ per pixel and per channel, interleaved, top row first.
Bytes PatternSamples(int32_t width, int32_t height, int32_t bytesPerPixel);

// Fields of a crafted BMP file. The pixel array is placed after the 54-byte header and `gap` further
// bytes (a palette, the rest of a larger information header); `offset` overrides the header's offset field.
struct BmpFile {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    uint32_t infoSize = 40;
    uint16_t signature = 0x4D42;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    Bytes gap;
    std::optional<uint32_t> offset;
    Bytes array;
};

Bytes Encode(const BmpFile& file);

// The file's pixel array for a picture in CPixelImage layout (Gray for 8 bits, Rgb for 24 and 32): rows
// bottom first unless topDown, pixels stored B, G, R, padding bytes 0xEE and fourth bytes 0x77 so that
// copying either shows in the result.
Bytes StoreBmpRows(const Bytes& picture, int32_t width, int32_t height, uint16_t bitsPerPixel, bool topDown);

// A well-formed BMP of the pattern picture; 8-bit files get a full 256-entry palette.
BmpFile PatternBmp(int32_t width, int32_t height, uint16_t bitsPerPixel, bool topDown);

// A binary PGM (bytesPerPixel 1) or PPM (3) of the pattern picture with a one-line header.
std::string PatternPnm(int32_t width, int32_t height, int32_t bytesPerPixel);

// Writes a valid 24-bit BMP of a black picture, bottom row first, whose pixel array is left as a hole:
// only the header is written and the file is then extended to its full size, so a picture of gigabytes
// takes no time and no disk space. False when the file cannot be written.
bool WriteSparseBmp(const std::string& path, int32_t width, int32_t height);

// Bytes of the pixel array a 24-bit BMP of that size holds, padding included.
uint64_t Bmp24ArrayBytes(int32_t width, int32_t height);

}  // namespace test_support
