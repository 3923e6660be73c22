#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/pixel_image.h"

// How the working target is made from the picture.
struct WorkingSizeRule {
    int32_t width = 0;  // both 0: the picture halved, as the demo does
    int32_t height = 0;
    int32_t maxSide = 0;  // above 0: the longer side becomes this, the other keeps the proportion
};

// Reads the picture and resizes it into the working target with ImageProcessor::Resize. Returns null
// with a reason when the picture cannot be read or the rule gives no usable size.
std::unique_ptr<CPixelImage> MakeWorkingTarget(const std::string& path, const WorkingSizeRule& rule,
                                               std::string& reason);
