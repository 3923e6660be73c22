#include "image/pixel_image.h"

// Placeholder until the readers land.
bool CPixelImage::Load(const char*) { return false; }
bool CPixelImage::LoadBmp(const char*) { ReleasePixels(); return false; }
bool CPixelImage::LoadPnm(const char*) { ReleasePixels(); return false; }
