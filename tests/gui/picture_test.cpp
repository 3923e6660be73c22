#include "gui/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gui/picture_rows.h"
#include "hwy/targets.h"
#include "image/pixel_image.h"

namespace {

// The row kernels and the conversions built on them run once per SIMD target the machine has.
class PictureRowsTest : public ::testing::TestWithParam<int64_t> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

INSTANTIATE_TEST_SUITE_P(EveryTarget, PictureRowsTest, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             return std::string(hwy::TargetName(info.param));
                         });

// Widths around the vector lengths of every target, so that whole vectors, the remainder and rows of
// the remainder only are all taken; each kernel is compared with the pixel-by-pixel rule, and no byte
// beyond the row is written.
TEST_P(PictureRowsTest, KernelsMatchThePixelRuleAtEveryWidth)
{
    std::mt19937 random(7);
    for (size_t width : {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{32},
                         size_t{33}, size_t{63}, size_t{64}, size_t{65}, size_t{129}, size_t{1000}}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> source(4 * width + 8);
        for (uint8_t& byte : source)
            byte = static_cast<uint8_t>(random());
        constexpr uint8_t kGuard = 0xA5;

        std::vector<uint8_t> swapped(3 * width + 8, kGuard), swappedExpected(swapped);
        SwapPictureRow(source.data(), swapped.data(), width);
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c)
                swappedExpected[3 * x + c] = source[3 * x + 2 - c];
        EXPECT_EQ(swapped, swappedExpected);

        std::vector<uint8_t> spread(3 * width + 8, kGuard), spreadExpected(spread);
        SpreadPictureRow(source.data(), spread.data(), width);
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c)
                spreadExpected[3 * x + c] = source[x];
        EXPECT_EQ(spread, spreadExpected);

        std::vector<uint8_t> expanded(4 * width + 8, kGuard), expandedExpected(expanded);
        ExpandPictureRow(source.data(), expanded.data(), width);
        for (size_t x = 0; x < width; ++x) {
            for (size_t c = 0; c < 3; ++c)
                expandedExpected[4 * x + c] = source[3 * x + c];
            expandedExpected[4 * x + 3] = 0;
        }
        EXPECT_EQ(expanded, expandedExpected);

        std::vector<uint8_t> copied(4 * width + 8, kGuard), copiedExpected(copied);
        CopyPictureBytes(source.data(), copied.data(), 4 * width);
        std::copy(source.begin(), source.begin() + static_cast<long>(4 * width), copiedExpected.begin());
        EXPECT_EQ(copied, copiedExpected);
    }
}

TEST(PictureLayout, StrideRoundsThreeBytesPerPixelUpToFour)
{
    struct Row {
        int32_t width;
        int32_t stride;
    };
    for (const Row& row : {Row{1, 4}, Row{4, 12}, Row{5, 16}, Row{6, 20}, Row{256, 768}}) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(PictureStride(row.width), row.stride);
    }
    EXPECT_EQ(PictureByteCount(5, 3), 48u);
    EXPECT_EQ(PictureByteCount(0, 3), 0u);
}

// A 5 x 2 colour picture: rows go bottom-up, each pixel turns into B, G, R, and the padding stays.
TEST_P(PictureRowsTest, ColourRowsBottomUpInBlueGreenRed)
{
    CPixelImage image(5, 2, Rgb, false);
    for (int32_t i = 0; i < 5 * 2 * 3; ++i)
        image.pixels[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> pixels(PictureByteCount(5, 2), 0xEE);
    ConvertPicture(image, pixels.data());
    // Top row (samples 1..15) is the second row in memory, at byte 16.
    const uint8_t top[] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 0xEE};
    const uint8_t bottom[] = {18, 17, 16, 21, 20, 19, 24, 23, 22, 27, 26, 25, 30, 29, 28, 0xEE};
    EXPECT_EQ(0, std::memcmp(pixels.data() + 16, top, 16));
    EXPECT_EQ(0, std::memcmp(pixels.data(), bottom, 16));
}

TEST_P(PictureRowsTest, GreyBecomesThreeEqualBytesAndPlanarIsReadInterleaved)
{
    CPixelImage grey(1, 2, Gray, false);
    grey.pixels[0] = 128;
    grey.pixels[1] = 7;
    std::vector<uint8_t> pixels(PictureByteCount(1, 2));
    ConvertPicture(grey, pixels.data());
    EXPECT_EQ((std::vector<uint8_t>{7, 7, 7, pixels[3], 128, 128, 128, pixels[7]}), pixels);

    // A planar image is not rearranged: its buffer is taken as three interleaved bytes per pixel.
    CPixelImage planar(2, 1, RgbPlanar, false);
    const uint8_t samples[] = {10, 20, 30, 40, 50, 60};
    std::memcpy(planar.pixels, samples, 6);
    std::vector<uint8_t> planarPixels(PictureByteCount(2, 1));
    ConvertPicture(planar, planarPixels.data());
    EXPECT_EQ((std::vector<uint8_t>{30, 20, 10, 60, 50, 40}),
              std::vector<uint8_t>(planarPixels.begin(), planarPixels.begin() + 6));
}

TEST(PictureLayout, ImagesWithoutTheirSamplesAreRefused)
{
    CPixelImage noBuffer(4, 4, Rgb, true);
    EXPECT_FALSE(CanConvertPicture(noBuffer));
    CPixelImage badType(4, 4, static_cast<ImageType>(-1), false);
    EXPECT_FALSE(CanConvertPicture(badType));
    // Rgb declared but only one byte per pixel behind it.
    CPixelImage grey(4, 4, Gray, false);
    grey.type = Rgb;
    EXPECT_FALSE(CanConvertPicture(grey));
    CPixelImage empty;
    EXPECT_TRUE(CanConvertPicture(empty));
}

// The frame's pixels as a set of (x, y), read back from a 20 x 30 picture.
std::vector<std::pair<int, int>> FramePixels(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t width = 20, height = 30;
    std::vector<uint8_t> pixels(PictureByteCount(width, height), 0);
    DrawSelectionFrame(pixels.data(), width, height, left, top, right, bottom);
    std::vector<std::pair<int, int>> blue;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = pixels.data() + (height - 1 - y) * PictureStride(width) + 3 * x;
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0)
                blue.emplace_back(x, y);
            else
                EXPECT_EQ(0, pixel[0] | pixel[1] | pixel[2]) << x << "," << y;
        }
    return blue;
}

TEST(SelectionFrame, OutlineExcludesTheRightColumnAndBottomRow)
{
    struct Row {
        const char* name;
        int32_t left, top, right, bottom;
        std::vector<std::pair<int, int>> expected;
    };
    const Row rows[] = {
        {"box (10,20)-(14,23)",
         10,
         20,
         14,
         23,
         {{10, 20}, {11, 20}, {12, 20}, {13, 20}, {10, 21}, {13, 21}, {10, 22}, {11, 22}, {12, 22}, {13, 22}}},
        {"height 0: rows 5 and 4", 5, 5, 9, 5, {{5, 4}, {6, 4}, {7, 4}, {8, 4}, {5, 5}, {6, 5}, {7, 5}, {8, 5}}},
        {"clipped at the right and bottom edge", 17, 27, 40, 50, {{17, 27}, {18, 27}, {17, 28}, {18, 28}}},
        {"partly left of the picture", -2, 0, 1, 2, {{0, 0}, {0, 1}}},
        {"far outside", -100000, -100000, -99990, -99990, {}},
        // Limited to (19, 29): the bottom edge is row 28 and the right edge column 18, from the top.
        {"edges at the ends of the range", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX,
         [] {
             std::vector<std::pair<int, int>> edges;
             for (int x = 0; x <= 18; ++x)
                 edges.emplace_back(x, 28);
             for (int y = 0; y < 28; ++y)
                 edges.emplace_back(18, y);
             return edges;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto expected = row.expected;
        std::sort(expected.begin(), expected.end(),
                  [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(FramePixels(row.left, row.top, row.right, row.bottom), expected);
    }
}

}  // namespace
