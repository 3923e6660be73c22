#pragma once

// The demo's target picture read independently of the program, and what the program's window is to show
// of it, for the end-to-end tests of the executable.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Rgb8 {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb8&) const = default;
};

// A picture as rows of pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;
    Rgb8 At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A plain 24-bit BMP, bottom row first; an empty picture when the file is not one.
Picture ReadBmpPicture(const std::string& path);

// Halving by two in both directions keeps the top-left pixel of every 2 x 2 block.
Picture Halved(const Picture& picture);

// Picture from R, G, B bytes, top row first; empty when the count does not match.
Picture FromRgbBytes(const std::vector<uint8_t>& bytes, int width, int height);

// The difference view shows |best - target| of the best view, channel by channel.
bool DifferenceMatchesBestAndTarget(const Picture& best, const Picture& difference, const Picture& target);

}  // namespace test_support
