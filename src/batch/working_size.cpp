/*
 * Chooses the size a picture is worked on at and resizes the picture to it. MakeWorkingTarget
 * applies the rule, then refuses a result above LargestWorkingPixels; ScaledSizeProblem checks
 * enlarged renderings against a separate limit.
 */
#include "batch/working_size.h"

#include <algorithm>
#include <climits>

#include "batch/picture_files.h"
#include "evolution/genome.h"
#include "image_processor/image_processor.h"

namespace {

constexpr int64_t kWorstPixelScore = 765 * 765;

// 17087444 as 17,087,444.
std::string WithThousands(int64_t value)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: in 17087444, before the
        // third and sixth digits.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace

int64_t LargestWorkingPixels()
{
    // Subtracting 1 first keeps the worst total strictly below kUnsetScore even where the division
    // would be exact.
    return (kUnsetScore - 1) / kWorstPixelScore;
}

std::string ScaledSizeProblem(int32_t width, int32_t height, int32_t scale)
{
    // Widened before multiplying, since the products can pass 32 bits. At three bytes a pixel, 256
    // x 256 passes at scale 104 (708,837,376 pixels) and fails at 105 (722,534,400).
    const int64_t scaledWidth = static_cast<int64_t>(width) * scale;
    const int64_t scaledHeight = static_cast<int64_t>(height) * scale;
    if (scaledWidth * scaledHeight * 3 <= INT32_MAX)
        return "";
    return "--scale " + std::to_string(scale) + " renders " + std::to_string(scaledWidth) + " x " +
           std::to_string(scaledHeight) + " pixels; at most " + WithThousands(INT32_MAX / 3) +
           " pixels can be written (a smaller --scale or working size)";
}

std::unique_ptr<CPixelImage> MakeWorkingTarget(const std::string& path, const WorkingSizeRule& rule,
                                               std::string& reason, int32_t* pictureWidth, int32_t* pictureHeight)
{
    std::unique_ptr<CPixelImage> picture = ReadPicture(path, reason, rule.maxPixels);
    if (!picture)
        return nullptr;
    // Set before the rule is applied, so the caller has the picture's size even when a later check
    // returns null.
    if (pictureWidth != nullptr)
        *pictureWidth = picture->width;
    if (pictureHeight != nullptr)
        *pictureHeight = picture->height;
    int64_t width = picture->width / 2;
    int64_t height = picture->height / 2;
    const int64_t longer = picture->width > picture->height ? picture->width : picture->height;
    // The longer side becomes side, the other keeps the proportion, rounded and at least 1.
    auto proportional = [&](int64_t side) {
        // Adding longer / 2 rounds to nearest. For 4000 x 3000 and side 256 this gives 256 x 192;
        // for 4000 x 5 the height would round to 0 and is raised to 1.
        width = std::max<int64_t>(1, (static_cast<int64_t>(picture->width) * side + longer / 2) / longer);
        height = std::max<int64_t>(1, (static_cast<int64_t>(picture->height) * side + longer / 2) / longer);
    };
    // An explicit size wins over maxSide, and maxSide over the default. Only plain halving can
    // yield a zero side, hence the last case.
    if (rule.width > 0) {
        width = rule.width;
        height = rule.height;
    } else if (rule.maxSide > 0) {
        proportional(rule.maxSide);
    } else if (longer / 2 > kDefaultMostSide) {
        proportional(kDefaultMostSide);
    } else if (width < 1 || height < 1) {
        reason = std::to_string(picture->width) + " x " + std::to_string(picture->height) +
                 " pixels is too small to halve (at least 2 x 2 are needed)";
        return nullptr;
    }
    if (width * height > LargestWorkingPixels()) {
        // Finds the largest square within the limit, in whole numbers, as an example for the
        // message.
        int64_t side = 1;
        while ((side + 1) * (side + 1) <= LargestWorkingPixels())
            ++side;
        reason = "a working size of " + std::to_string(width) + " x " + std::to_string(height) + " (" +
                 WithThousands(width * height) + " pixels) is beyond the range of the score; at most " +
                 WithThousands(LargestWorkingPixels()) + " pixels, such as " + std::to_string(side) + " x " +
                 std::to_string(side);
        return nullptr;
    }
    auto target = std::make_unique<CPixelImage>(static_cast<int32_t>(width), static_cast<int32_t>(height), Rgb, false);
    ImageProcessor::Resize(picture.get(), target.get(), nullptr, true);
    return target;
}
