#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/pixel_image.h"

// How the working target is made from the picture.
struct WorkingSizeRule {
    int32_t width = 0;  // both 0: the picture halved as the demo does, longer side at most kDefaultMostSide
    int32_t height = 0;
    int32_t maxSide = 0;  // above 0: the longer side becomes this, the other keeps the proportion
};

// The default's bound on the longer side: a photograph halved would be too large to show progress soon,
// while the demo's 512 x 512 picture still gives the demo's 256 x 256.
constexpr int32_t kDefaultMostSide = 256;

// Reads the picture and resizes it into the working target with ImageProcessor::Resize. Returns null
// with a reason when the picture cannot be read or the rule gives no usable size. The picture's own
// size goes to pictureWidth and pictureHeight when given.
std::unique_ptr<CPixelImage> MakeWorkingTarget(const std::string& path, const WorkingSizeRule& rule,
                                               std::string& reason, int32_t* pictureWidth = nullptr,
                                               int32_t* pictureHeight = nullptr);
