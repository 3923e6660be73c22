// CBitmapCapture: one still picture, or a pair of equal size, read from image files and delivered on
// every capture. A colour picture is converted once, in Open, into a planar copy, so a capture is only a
// copy of bytes into whichever layout the caller's image has.
//
// A planar copy exists only while its picture is Rgb: reopening after the file became grey drops the old
// copy, so a planar request then fails instead of delivering the earlier picture. When memory for a
// planar copy runs out, Open fails and says so in OpenFailure; nothing is thrown.

#include "capture/bitmap_capture.h"

#include <cstdio>
#include <new>

#include "image/pixel_image.h"
#include "image_processor/image_processor.h"

namespace {

// Replaces planar by a fresh RgbPlanar copy of picture when picture is Rgb, else drops it. False, with no
// copy and the reason in failure, when memory runs out.
bool RefreshPlanarCopy(const CPixelImage& picture, CPixelImage*& planar, ImageFileFailure& failure)
{
    delete planar;
    planar = nullptr;
    if (picture.type != Rgb)
        return true;
    planar = new (std::nothrow) CPixelImage(picture.width, picture.height, RgbPlanar, false);
    if (planar == nullptr || planar->pixels == nullptr) {
        delete planar;
        planar = nullptr;
        failure = ImageFileFailure{ImageFileProblem::OutOfMemory, 0, picture.width, picture.height};
        return false;
    }
    ImageProcessor::ConvertImage(&picture, planar, false, nullptr);
    return true;
}

// Copies whichever of picture and its planar copy has the destination's format.
bool Deliver(const CPixelImage& picture, const CPixelImage* planar, CPixelImage* destination)
{
    const CPixelImage* source = nullptr;
    if (destination->SameFormat(picture))
        source = &picture;
    else if (planar != nullptr && destination->SameFormat(*planar))
        source = planar;
    if (source == nullptr) {
        std::fputs("error: images are not compatible in CBitmapCapture::CaptureImage\n", stdout);
        return false;
    }
    ImageProcessor::CopyImage(source, destination, nullptr, false);
    return true;
}

}  // namespace

CBitmapCapture::CBitmapCapture(const char* path, const char* secondPath) : image(new CPixelImage), path(path)
{
    if (secondPath != nullptr) {
        this->secondPath = secondPath;
        hasSecondSource = true;
        secondImage = new CPixelImage;
    }
}

CBitmapCapture::~CBitmapCapture()
{
    delete image;
    delete planarImage;
    delete secondImage;
    delete secondPlanarImage;
}

bool CBitmapCapture::Open()
{
    isOpen = false;
    openFailure = ImageFileFailure{};
    if (!image->Load(path.c_str(), &openFailure))
        return false;
    if (!RefreshPlanarCopy(*image, planarImage, openFailure))
        return false;
    if (hasSecondSource) {
        if (!secondImage->Load(secondPath.c_str(), &openFailure))
            return false;
        if (secondImage->width != image->width || secondImage->height != image->height)
            return false;
        if (!RefreshPlanarCopy(*secondImage, secondPlanarImage, openFailure))
            return false;
    }
    isOpen = true;
    return true;
}

void CBitmapCapture::Close()
{}

bool CBitmapCapture::CaptureImage(CPixelImage** images)
{
    if (!isOpen)
        return false;
    if (!Deliver(*image, planarImage, images[0]))
        return false;
    if (hasSecondSource && !Deliver(*secondImage, secondPlanarImage, images[1]))
        return false;
    return true;
}

int32_t CBitmapCapture::GetWidth()
{
    return isOpen ? image->width : -1;
}

int32_t CBitmapCapture::GetHeight()
{
    return isOpen ? image->height : -1;
}

int32_t CBitmapCapture::GetType()
{
    return isOpen ? image->type : -1;
}

int32_t CBitmapCapture::GetSourceCount()
{
    return hasSecondSource ? 2 : 1;
}
