#include "support/demo_picture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace test_support {

namespace {

uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

}  // namespace

Picture ReadBmpPicture(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Picture picture;
    if (bytes.size() < 54 || LittleEndian(bytes, 28, 2) != 24)
        return picture;
    picture.width = static_cast<int>(LittleEndian(bytes, 18, 4));
    picture.height = static_cast<int>(LittleEndian(bytes, 22, 4));
    const size_t offset = LittleEndian(bytes, 10, 4);
    const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) / 4 * 4;
    if (bytes.size() < offset + stride * picture.height)
        return Picture{};
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = bytes.data() + offset + stride * (picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[static_cast<size_t>(y) * picture.width + x] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    }
    return picture;
}

Picture Halved(const Picture& picture)
{
    Picture halved;
    halved.width = picture.width / 2;
    halved.height = picture.height / 2;
    for (int y = 0; y < halved.height; ++y)
        for (int x = 0; x < halved.width; ++x)
            halved.pixels.push_back(picture.At(2 * x, 2 * y));
    return halved;
}

Picture FromRgbBytes(const std::vector<uint8_t>& bytes, int width, int height)
{
    Picture picture;
    if (bytes.size() != static_cast<size_t>(width) * height * 3)
        return picture;
    picture.width = width;
    picture.height = height;
    for (size_t i = 0; i < bytes.size(); i += 3)
        picture.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    return picture;
}

bool DifferenceMatchesBestAndTarget(const Picture& best, const Picture& difference, const Picture& target)
{
    if (best.pixels.size() != target.pixels.size() || difference.pixels.size() != target.pixels.size())
        return false;
    for (size_t i = 0; i < target.pixels.size(); ++i) {
        const Rgb8 b = best.pixels[i], t = target.pixels[i], d = difference.pixels[i];
        if (d.red != std::abs(b.red - t.red) || d.green != std::abs(b.green - t.green) ||
            d.blue != std::abs(b.blue - t.blue))
            return false;
    }
    return true;
}

}  // namespace test_support
