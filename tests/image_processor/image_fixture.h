#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/pixel_image.h"
#include "image_processor/accelerator.h"

// Small helpers shared by the image operation tests.
namespace image_fixture {

using Bytes = std::vector<uint8_t>;

// An owned image whose pixel bytes are `bytes` (which must have the image's size), or a pattern that
// differs from byte to byte when `bytes` is empty. The spare byte after the pixels is set to 0xA5.
inline std::unique_ptr<CPixelImage> MakeImage(int32_t width, int32_t height, ImageType type, Bytes bytes = {},
                                              uint8_t seed = 1)
{
    auto image = std::make_unique<CPixelImage>(width, height, type, false);
    const size_t count = image->PixelByteCount();
    if (bytes.empty()) {
        for (size_t i = 0; i < count; ++i)
            image->pixels[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    } else {
        EXPECT_EQ(bytes.size(), count) << "fixture bytes do not fit the image";
        for (size_t i = 0; i < count && i < bytes.size(); ++i)
            image->pixels[i] = bytes[i];
    }
    image->pixels[count] = 0xA5;
    return image;
}

// A Gray image whose sample is 10 x row + column, so each sample names its position.
inline std::unique_ptr<CPixelImage> PositionImage(int32_t width, int32_t height)
{
    Bytes samples;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            samples.push_back(static_cast<uint8_t>(10 * y + x));
    return MakeImage(width, height, Gray, samples);
}

// An image of one value everywhere.
inline std::unique_ptr<CPixelImage> FilledImage(int32_t width, int32_t height, ImageType type, uint8_t value)
{
    auto image = std::make_unique<CPixelImage>(width, height, type, false);
    for (size_t i = 0; i <= image->PixelByteCount(); ++i)
        image->pixels[i] = value;
    return image;
}

// The pixel bytes, followed by the spare byte so that a write past the pixel data shows.
inline Bytes BytesOf(const CPixelImage& image)
{
    return Bytes(image.pixels, image.pixels + image.PixelByteCount() + 1);
}

// The pixel bytes only.
inline Bytes PixelsOf(const CPixelImage& image)
{
    return Bytes(image.pixels, image.pixels + image.PixelByteCount());
}

// What `action` printed on standard output.
template <class Action>
std::string StdoutOf(Action&& action)
{
    testing::internal::CaptureStdout();
    std::forward<Action>(action)();
    return testing::internal::GetCapturedStdout();
}

// Runs `action`, which must print exactly `message` and leave `image` as it was.
template <class Action>
void ExpectRefused(const CPixelImage& image, const char* message, Action&& action)
{
    const Bytes before = BytesOf(image);
    EXPECT_EQ(StdoutOf(std::forward<Action>(action)), message);
    EXPECT_EQ(BytesOf(image), before) << "the destination changed";
}

// Puts `entry` into the accelerator table under `name` for the lifetime of the object.
class ScopedAcceleratorEntry {
public:
    ScopedAcceleratorEntry(const char* name, void* entry) : index_(AcceleratorEntryIndex(name))
    {
        EXPECT_GE(index_, 0) << name;
        if (index_ >= 0) {
            saved_ = acceleratorEntries[index_];
            acceleratorEntries[index_] = entry;
        }
    }
    ~ScopedAcceleratorEntry()
    {
        if (index_ >= 0)
            acceleratorEntries[index_] = saved_;
    }
    ScopedAcceleratorEntry(const ScopedAcceleratorEntry&) = delete;
    ScopedAcceleratorEntry& operator=(const ScopedAcceleratorEntry&) = delete;

private:
    int index_;
    void* saved_ = nullptr;
};

}  // namespace image_fixture
