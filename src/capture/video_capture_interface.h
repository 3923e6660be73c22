#pragma once

#include <cstdint>

class CPixelImage;

// An image source: opened once, then delivers one picture per source on every capture into images the
// caller owns and has sized.
class CVideoCaptureInterface {
public:
    virtual ~CVideoCaptureInterface() {}
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // images holds GetSourceCount() entries.
    virtual bool CaptureImage(CPixelImage** images) = 0;
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    // An ImageType value, or -1 while the source is not open.
    virtual int32_t GetType() = 0;
    virtual int32_t GetSourceCount() = 0;
};
