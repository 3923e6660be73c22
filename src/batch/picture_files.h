#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/pixel_image.h"

// Pictures in and out of the batch tool. BMP, PGM and PPM are read by the image library's own readers;
// PNG by libpng and JPEG by libjpeg-turbo, without gamma or colour management, as their own command-line
// converters decode them. The format is chosen by the file name's extension, in any case, from the
// tables of readers and writers in picture_files.cpp; each format's code has a file of its own.

// True when the file name's extension, in any case, is lowerExtension (given without the dot).
bool HasExtension(const std::string& path, const char* lowerExtension);

// The formats read and written, for messages and help: "BMP, PGM, PPM, PNG or JPEG", "PNG, BMP or PPM".
const std::string& ReadablePictureNames();
const std::string& WritablePictureNames();

// Pictures of more pixels than this are refused unless --max-pixels raises it: 100 megapixels, more than
// any ordinary photograph has, and about 300 MB as colour.
constexpr int64_t kDefaultMaxPixels = 100'000'000;

// Reads a picture as Rgb: a grey one is expanded to colour, an alpha channel is dropped, 16-bit samples
// are scaled to 8 bits. Returns null with a reason ("cannot open: ...", "not a readable PNG picture: ...")
// when the file cannot be used. A picture of more than maxPixels pixels, or of more than 2,147,483,647
// bytes in colour, is refused: PNG and JPEG from their headers, before anything is decoded; BMP, PGM and
// PPM, which are uncompressed and so never hold more pixels than their file's size, once read.
std::unique_ptr<CPixelImage> ReadPicture(const std::string& path, std::string& reason,
                                         int64_t maxPixels = kDefaultMaxPixels);

// How hard PNG output is compressed: frames of an animation are many and are written fast.
enum class PngCompression {
    Default,
    Fast,
};

// Writes an Rgb image in the format its extension names (WritablePictureNames), atomically. Any other
// extension is refused.
bool WritePicture(const std::string& path, const CPixelImage& image, std::string& reason,
                  PngCompression compression = PngCompression::Default);

// True when WritePicture accepts the extension of path.
bool IsWritablePictureName(const std::string& path);
