#pragma once

#include <cstddef>
#include <cstdint>

// Sample layout of a CPixelImage. The values are part of the accelerator library's binary interface.
enum ImageType : int32_t {
    Gray = 0,       // one sample per pixel
    Rgb = 1,        // three interleaved samples R, G, B per pixel
    RgbPlanar = 2,  // three full planes: all R, then all G, then all B
};

// Bytes per pixel of a layout, or 0 for a value outside the enumeration.
int32_t BytesPerPixelOf(ImageType type);

// Why a file reader returned false.
enum class ImageFileProblem : int32_t {
    NoProblem,          // the file was read
    NameNotRecognised,  // Load: the name's ending names no reader
    CannotOpen,         // the file could not be opened; openError holds the system's error number
    NotRegularFile,     // a folder, a FIFO or a device: not read, so that no reader waits for data
    NotAPicture,        // the content is no picture the reader accepts, or is cut short
    OutOfMemory,        // the pixel buffer could not be allocated; width and height say how large it was
};

// What a reader reports beside its result, when the caller asks for it.
struct ImageFileFailure {
    ImageFileProblem problem = ImageFileProblem::NoProblem;
    int openError = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A rectangle of 8-bit samples, rows top first, never padded in memory.
//
// The record is handed to the accelerator library as is, so its field order and widths are a binary
// interface (pinned by static assertions in pixel_image.cpp); it has no virtual functions.
//
// A buffer the image allocates itself is one byte longer than the pixel data. A sized construction with
// a type outside the enumeration (a closed capture source reports -1) makes an empty image instead: width,
// height and type are stored as given, bytesPerPixel is 0 and there is no buffer, so nothing is ever sized
// from an undefined value. Copying and moving are forbidden, so a buffer is never freed twice; pixel data
// are copied with ImageProcessor::CopyImage. When memory runs out, the image has no buffer (pixels stays
// null) and nothing is thrown; whoever sizes an image checks pixels.
class CPixelImage {
public:
    CPixelImage() = default;
    CPixelImage(int32_t width, int32_t height, ImageType type, bool withoutBuffer);
    ~CPixelImage();

    CPixelImage(const CPixelImage&) = delete;
    CPixelImage& operator=(const CPixelImage&) = delete;
    CPixelImage(CPixelImage&&) = delete;
    CPixelImage& operator=(CPixelImage&&) = delete;

    // Frees an owned buffer; width, height, bytesPerPixel and type keep their values.
    void ReleasePixels();

    // Equal width, height and type.
    bool SameFormat(const CPixelImage& other) const;

    // File readers (image_file.cpp). Each returns true when the image now holds the file's picture, and
    // on false says why in failure when one is given. Only regular files are read.
    bool Load(const char* path, ImageFileFailure* failure = nullptr);
    bool LoadBmp(const char* path, ImageFileFailure* failure = nullptr);
    bool LoadPnm(const char* path, ImageFileFailure* failure = nullptr);

    // Number of pixel bytes, width x height x bytesPerPixel, in a width that cannot overflow.
    size_t PixelByteCount() const;

    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    uint8_t* pixels = nullptr;
    ImageType type = Gray;
    bool ownsPixels = false;

private:
    // Replaces the buffer by an owned one of PixelByteCount() + 1 bytes; false, with no buffer, when
    // memory runs out.
    bool AllocatePixels();
};
