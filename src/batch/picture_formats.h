#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "batch/picture_files.h"
#include "batch/whole_file.h"
#include "image/pixel_image.h"
#include "image/regular_file.h"

// Inside picture_files: each format's reader and writer (picture_<format>.cpp), which the tables in
// picture_files.cpp name, and what they share.

// Readers return the picture as Rgb, or null with the reason line's text.
using PictureReader = std::unique_ptr<CPixelImage> (*)(const std::string& path, int64_t maxPixels, std::string& reason);
// Writers write an Rgb image to a file open for writing; false with a reason when they could not.
using PictureWriter = bool (*)(FILE* file, const CPixelImage& image, PngCompression compression, std::string& reason);

std::unique_ptr<CPixelImage> ReadBmpPicture(const std::string& path, int64_t maxPixels, std::string& reason);
std::unique_ptr<CPixelImage> ReadPnmPicture(const std::string& path, int64_t maxPixels, std::string& reason);
std::unique_ptr<CPixelImage> ReadPngPicture(const std::string& path, int64_t maxPixels, std::string& reason);
std::unique_ptr<CPixelImage> ReadJpegPicture(const std::string& path, int64_t maxPixels, std::string& reason);

bool WriteBmpPicture(FILE* file, const CPixelImage& image, PngCompression compression, std::string& reason);
bool WritePpmPicture(FILE* file, const CPixelImage& image, PngCompression compression, std::string& reason);
bool WritePngPicture(FILE* file, const CPixelImage& image, PngCompression compression, std::string& reason);

// Why a picture of this size is not read: more pixels than maxPixels, or more bytes once expanded to
// colour than the image library's 32-bit pixel byte count (a grey picture is checked at its colour size,
// since it is expanded before use). Empty when it is read.
std::string PictureSizeProblem(uint32_t width, uint32_t height, int64_t maxPixels);

// Expands a grey picture to colour; a colour one is returned as it is.
std::unique_ptr<CPixelImage> ToRgb(std::unique_ptr<CPixelImage> picture);

// Reads with one of the image library's readers (CPixelImage::LoadBmp or LoadPnm). They say why they
// failed to open or allocate; any other failure gives notReadable, which says what is read.
std::unique_ptr<CPixelImage> ReadWithImageLibrary(const std::string& path,
                                                  bool (CPixelImage::*load)(const char*, ImageFileFailure*),
                                                  const char* notReadable, int64_t maxPixels, std::string& reason);

// fwrite of the whole block; false with "cannot write: ..." when it fell short.
bool WriteAll(FILE* file, const void* data, size_t size, std::string& reason);
