#pragma once

#include <memory>
#include <string>

#include "image/pixel_image.h"

// Pictures in and out of the batch tool. BMP, PGM and PPM are read by the image library's own readers;
// PNG by libpng and JPEG by libjpeg-turbo, without gamma or colour management, as their own command-line
// converters decode them. The format is chosen by the file name's extension, in any case.

enum class PictureFormat {
    Unknown,
    Bmp,
    Pnm,  // .pgm or .ppm
    Png,
    Jpeg,  // .jpg or .jpeg
};

PictureFormat FormatOfName(const std::string& path);

// True when the file name's extension, in any case, is lowerExtension (given without the dot).
bool HasExtension(const std::string& path, const char* lowerExtension);

// Reads a picture as Rgb: a grey one is expanded to colour, an alpha channel is dropped, 16-bit samples
// are scaled to 8 bits. Returns null with a reason ("cannot open: ...", "not a readable PNG picture: ...")
// when the file cannot be used; a picture of more than 2,147,483,647 bytes in colour is refused, for PNG
// and JPEG before its pixels are allocated.
std::unique_ptr<CPixelImage> ReadPicture(const std::string& path, std::string& reason);

// How hard PNG output is compressed: frames of an animation are many and are written fast.
enum class PngCompression {
    Default,
    Fast,
};

// Writes an Rgb image as PNG, BMP (24 bits) or PPM ("P6") by the extension, atomically. Any other
// extension is refused.
bool WritePicture(const std::string& path, const CPixelImage& image, std::string& reason,
                  PngCompression compression = PngCompression::Default);

// True when WritePicture accepts the extension of path.
bool IsWritablePictureName(const std::string& path);
