#pragma once

// Helpers for tests that read image files: a scratch directory and crafted BMP files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/pixel_image.h"

namespace test_files {

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary directory, removed with everything in it on destruction.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return path; }
    // Writes bytes to name inside the directory (creating parent folders) and returns the full path.
    std::string Write(const std::string& name, const Bytes& bytes) const;
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path;
};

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

}  // namespace test_files
