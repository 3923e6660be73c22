#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "batch/picture_files.h"
#include "image/pixel_image.h"

// How the working target is made from the picture.
struct WorkingSizeRule {
    int32_t width = 0;  // both 0: the picture halved as the demo does, longer side at most kDefaultMostSide
    int32_t height = 0;
    int32_t maxSide = 0;                    // above 0: the longer side becomes this, the other keeps the proportion
    int64_t maxPixels = kDefaultMaxPixels;  // of the picture itself, read from its header before decoding
};

// The default's bound on the longer side: a photograph halved would be too large to show progress soon,
// while the demo's 512 x 512 picture still gives the demo's 256 x 256.
constexpr int32_t kDefaultMostSide = 256;

// The largest working size in pixels: one more and the worst possible score, (3 x 255)^2 a pixel, would
// reach the start value of every score (kUnsetScore), so no candidate could be told better than none.
int64_t LargestWorkingPixels();

// Why a --scale rendering of a working size cannot be made (too many pixels for the image library's
// 32-bit byte count); empty when it can.
std::string ScaledSizeProblem(int32_t width, int32_t height, int32_t scale);

// Reads the picture (refusing one of more than rule.maxPixels pixels) and resizes it into the working
// target with ImageProcessor::Resize. Returns null with a reason when the picture cannot be read or the
// rule gives no usable size. The picture's own size goes to pictureWidth and pictureHeight when given.
std::unique_ptr<CPixelImage> MakeWorkingTarget(const std::string& path, const WorkingSizeRule& rule,
                                               std::string& reason, int32_t* pictureWidth = nullptr,
                                               int32_t* pictureHeight = nullptr);
