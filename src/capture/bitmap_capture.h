#pragma once

#include <string>

#include "capture/video_capture_interface.h"
#include "image/pixel_image.h"

// A capture source over one still picture, or a pair of pictures of equal size, read from image files.
// A colour picture is kept both interleaved and planar, so a capture can fill either layout.
class CBitmapCapture : public CVideoCaptureInterface {
public:
    // path must not be null; secondPath may be null for a single source. No file is touched here.
    CBitmapCapture(const char* path, const char* secondPath);
    ~CBitmapCapture() override;

    CBitmapCapture(const CBitmapCapture&) = delete;
    CBitmapCapture& operator=(const CBitmapCapture&) = delete;

    bool Open() override;
    void Close() override;
    bool CaptureImage(CPixelImage** images) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    int32_t GetType() override;
    int32_t GetSourceCount() override;

    // Why the last Open returned false: the failed file's reason from its reader, or OutOfMemory when a
    // planar copy could not be allocated. NoProblem after a success and when the pair's sizes differ.
    const ImageFileFailure& OpenFailure() const { return openFailure; }

private:
    CPixelImage* image = nullptr;
    CPixelImage* planarImage = nullptr;
    CPixelImage* secondImage = nullptr;
    CPixelImage* secondPlanarImage = nullptr;
    std::string path;
    std::string secondPath;
    bool hasSecondSource = false;
    bool isOpen = false;
    ImageFileFailure openFailure;
};
