/*
 * Drives ImageProcessor::Resize through its copy, exact-reduction, nearest-pixel and bilinear
 * results and through the calls it must refuse. Destinations start filled with 0xEE, so an
 * untouched sample shows up, and the checks include the byte just after the last pixel, which must
 * keep that value. Refusals go through ExpectRefused with the exact message; several successful
 * calls are also checked to print nothing. Expected samples are written out by hand for small
 * images, while the larger general case is compared with BilinearSample, a separate calculation in
 * this file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image_fixture.h"
#include "image_processor/image_processor.h"

namespace {

using namespace image_fixture;

constexpr const char* kTypeMismatch = "error: input and output image do not match in ImageProcessor::Resize\n";
constexpr const char* kRoiOutside = "error: provided ROI in ImageProcessor::Resize exceeds input image boundaries\n";

// The rows with equal sizes show that the type check comes before the equal-size copy: even planar
// into planar at 4 by 4 is refused. Both kinds of mismatch, unequal types and an unsupported equal
// type, give the same message.
TEST(Resize, OnlyEqualGrayOrRgbTypesAreScaled)
{
    struct Case {
        const char* name;
        ImageType from, to;
        int32_t width, height;
    } cases[] = {
        {"planar, equal size", RgbPlanar, RgbPlanar, 4, 4},
        {"planar, halving", RgbPlanar, RgbPlanar, 2, 2},
        {"rgb into gray", Rgb, Gray, 2, 2},
        {"gray into rgb, equal size", Gray, Rgb, 4, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto source = MakeImage(4, 4, row.from);
        auto destination = FilledImage(row.width, row.height, row.to, 0xEE);
        ExpectRefused(*destination, kTypeMismatch,
                      [&] { ImageProcessor::Resize(source.get(), destination.get(), nullptr, true); });
    }
}

// With equal image sizes the region is not even validated: bounds of -7 to 99 on a 5 by 4 source
// would be refused on any scaling path, yet here they must print nothing and change nothing.
TEST(Resize, EqualSizeCopiesTheWholeSourceIgnoringTheRegion)
{
    auto source = MakeImage(5, 4, Rgb);
    const Roi farOutside{-7, -7, 99, 99};
    // The cast gives both list elements the type const Roi*; a bare nullptr beside &farOutside
    // would leave the list's element type undeducible.
    for (const Roi* roi : {static_cast<const Roi*>(nullptr), &farOutside}) {
        auto destination = FilledImage(5, 4, Rgb, 0xEE);
        EXPECT_EQ(StdoutOf([&] { ImageProcessor::Resize(source.get(), destination.get(), roi, false); }), "");
        EXPECT_EQ(PixelsOf(*destination), PixelsOf(*source));
    }
}

// When both ratios are whole numbers the interpolation flag must make no difference, so one
// expectation serves both passes. Destination pixel (1, 1) comes from source pixel (2, 2), not
// from an average of its 2 by 2 block.
TEST(Resize, ExactHalvingPicksTheTopLeftPixelOfEachBlock)
{
    auto source = MakeImage(512, 512, Rgb);
    for (bool interpolate : {true, false}) {
        SCOPED_TRACE(interpolate ? "bilinear requested" : "nearest requested");
        auto destination = FilledImage(256, 256, Rgb, 0xEE);
        ImageProcessor::Resize(source.get(), destination.get(), nullptr, interpolate);
        int wrong = 0;
        // Mismatches are counted instead of asserted one by one, so a broken result gives one
        // failure and not up to 196608 of them.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong +=
                        destination->pixels[3 * (y * 256 + x) + c] != source->pixels[3 * (2 * y * 512 + 2 * x) + c];
        EXPECT_EQ(wrong, 0);
        // Index 196608 is the first byte after the 256 by 256 RGB samples, so a change here means
        // the reduction wrote too far.
        EXPECT_EQ(destination->pixels[3 * 256 * 256], 0xEE);
    }
}

TEST(Resize, ExactReductionOfARegionStartsAtItsCorner)
{
    // Region columns 1 to 6 and rows 1 to 4, reduced by 3 and 2.
    auto source = PositionImage(8, 6);
    auto destination = FilledImage(2, 2, Gray, 0xEE);
    // Region bounds are inclusive: columns 1 to 6 are 6 wide, giving a step of 6 / 2 = 3, and rows
    // 1 to 4 are 4 high, giving a step of 2. The picked columns are 1 and 4 and the rows 1 and 3;
    // with samples of 10 * row + column that makes 11, 14, 31 and 34.
    const Roi roi{1, 1, 6, 4};
    ImageProcessor::Resize(source.get(), destination.get(), &roi, true);
    EXPECT_EQ(BytesOf(*destination), (Bytes{11, 14, 31, 34, 0xEE}));
}

TEST(Resize, NearestPixelRoundsAsSpecified)
{
    struct Case {
        const char* name;
        int32_t width, height;
        Bytes samples;
        int32_t targetWidth, targetHeight;
        const Roi* roi;
        Bytes expected;
    };
    // Columns 2 to 4 of row 0, both ends included, so 3 pixels wide and 1 high.
    const Roi middleThree{2, 0, 4, 0};
    // Enlarging 3 to 5 takes the source pixel under each destination centre: (x + 0.5) * 3 / 5 is
    // 0.3, 0.9, 1.5, 2.1, 2.7, hence columns 0, 0, 1, 2, 2. Reducing 3 to 2 works from x * 3 / 2
    // instead, so x = 1 gives 1.5 and column 1; the centre rule would give 2.25 and the sample
    // 180. The region row repeats the first pattern shifted by 2.
    const Case cases[] = {
        {"3 -> 5 enlarges under the pixel centres", 3, 1, {10, 20, 30}, 5, 1, nullptr, {10, 10, 20, 30, 30}},
        {"3 -> 2 rounds column 1.5 down", 3, 1, {0, 90, 180}, 2, 1, nullptr, {0, 90}},
        {"rows follow the same rule", 1, 3, {10, 20, 30}, 1, 5, nullptr, {10, 10, 20, 30, 30}},
        {"a region is offset by its left bound",
         6,
         1,
         {0, 10, 20, 30, 40, 50},
         5,
         1,
         &middleThree,
         {20, 20, 30, 40, 40}},
        {"a single pixel fills the destination", 1, 1, {77}, 3, 2, nullptr, {77, 77, 77, 77, 77, 77}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto source = MakeImage(row.width, row.height, Gray, row.samples);
        auto destination = FilledImage(row.targetWidth, row.targetHeight, Gray, 0xEE);
        EXPECT_EQ(StdoutOf([&] { ImageProcessor::Resize(source.get(), destination.get(), row.roi, false); }), "");
        Bytes expected = row.expected;
        // BytesOf also returns the byte after the last pixel, so the expectation needs the fill
        // value at its end.
        expected.push_back(0xEE);
        EXPECT_EQ(BytesOf(*destination), expected);
    }
}

// The columns picked are 0 and 1, as in the 3 to 2 gray case; whole pixels must move, not single
// samples.
TEST(Resize, NearestPixelCopiesAllThreeSamples)
{
    auto source = MakeImage(3, 1, Rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    auto destination = FilledImage(2, 1, Rgb, 0xEE);
    ImageProcessor::Resize(source.get(), destination.get(), nullptr, false);
    EXPECT_EQ(BytesOf(*destination), (Bytes{1, 2, 3, 4, 5, 6, 0xEE}));
}

TEST(Resize, BilinearEnlargementReproducesTheLastRowAndColumn)
{
    auto source = MakeImage(2, 2, Gray, {0, 100, 200, 40});
    auto destination = FilledImage(4, 4, Gray, 0xEE);
    EXPECT_EQ(StdoutOf([&] { ImageProcessor::Resize(source.get(), destination.get(), nullptr, true); }), "");
    // The step is 0.5, so destination column 1 lies halfway between the source columns and columns
    // 2 and 3 both take the last one. Row 1 is halfway between the source rows: its second sample
    // is (0 + 100 + 200 + 40) / 4 = 85 and its third (100 + 40) / 2 = 70.
    EXPECT_EQ(BytesOf(*destination), (Bytes{0, 50, 100, 100,   //
                                            100, 85, 70, 70,   //
                                            200, 120, 40, 40,  //
                                            200, 120, 40, 40, 0xEE}));
}

TEST(Resize, BilinearInsideARegionReadsTheNeighbourBeyondIt)
{
    // The edge rule looks at the source's last column, not the region's: column 3 of the destination
    // blends region column 1 with source column 2.
    auto source = MakeImage(4, 2, Gray, {0, 100, 200, 0, 0, 100, 200, 0});
    auto destination = FilledImage(4, 1, Gray, 0xEE);
    const Roi roi{0, 0, 1, 1};
    ImageProcessor::Resize(source.get(), destination.get(), &roi, true);
    // The region is 2 columns wide, so the step is 2 / 4 = 0.5. At x = 3 the position is 1.5, and
    // the blend of source columns 1 and 2 is (100 + 200) / 2 = 150; clamping at the region would
    // give 100.
    EXPECT_EQ(BytesOf(*destination), (Bytes{0, 50, 100, 150, 0xEE}));
}

// Bilinear resampling written straight from its definition, one destination sample at a time.
uint8_t BilinearSample(const CPixelImage& source, const CPixelImage& destination, int x, int y, int channel)
{
    const int w = source.width, h = source.height, bpp = source.bytesPerPixel;
    // The ratios are kept in single precision although the products below use double, because the
    // expected weights depend on that rounding.
    const float fx = static_cast<float>(w) / static_cast<float>(destination.width);
    const float fy = static_cast<float>(h) / static_cast<float>(destination.height);
    const int xs = x * w / destination.width;
    const int ys = y * h / destination.height;
    int c = xs, r = ys, wx, wy;
    if (xs < w - 1) {
        // Weights are fixed-point fractions with 1024 standing for 1. With 2 columns enlarged to
        // 4, x = 1 gives xs = 0 and wx = 0.5 * 1024 = 512.
        wx = static_cast<int>((x * static_cast<double>(fx) - xs) * 1024);
    } else {
        // On the last column the pair steps one to the left and puts the full weight on its right
        // member, so c + 1 stays inside the row. This needs a source at least 2 wide, and the row
        // case below one at least 2 high.
        c = w - 2;
        wx = 1024;
    }
    if (ys < h - 1) {
        wy = static_cast<int>((y * static_cast<double>(fy) - ys) * 1024);
    } else {
        r = h - 2;
        wy = 1024;
    }
    auto at = [&](int cx, int ry) { return static_cast<int>(source.pixels[bpp * (ry * w + cx) + channel]); };
    const int sum = at(c, r) * (1024 - wx) * (1024 - wy) + at(c + 1, r) * wx * (1024 - wy) +
                    at(c, r + 1) * (1024 - wx) * wy + at(c + 1, r + 1) * wx * wy;
    // The four weight products add up to 1024 * 1024, or 2 to the power 20, so the shift undoes
    // the scaling and drops the fraction. The largest sum, 255 * 2^20, still fits in a 32-bit int.
    return static_cast<uint8_t>(sum >> 20);
}

TEST(Resize, AlmostHalvingTakesTheBilinearGeneralCase)
{
    // 513 / 256 and 511 / 255 both give 2 in integer division but leave a remainder, so a check on
    // the quotient alone would wrongly choose the exact reduction. At x = 255 the position is
    // about 510.996, so wx is 1020 and nearly all weight lies on column 511, not on 510.
    auto source = MakeImage(513, 511, Rgb);
    auto destination = FilledImage(256, 255, Rgb, 0xEE);
    ImageProcessor::Resize(source.get(), destination.get(), nullptr, true);
    int wrong = 0, notPicked = 0;
    for (int y = 0; y < 255; ++y) {
        for (int x = 0; x < 256; ++x) {
            for (int c = 0; c < 3; ++c) {
                const uint8_t value = destination->pixels[3 * (y * 256 + x) + c];
                wrong += value != BilinearSample(*source, *destination, x, y, c);
                notPicked += value != source->pixels[3 * (2 * y * 513 + 2 * x) + c];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(notPicked, 0) << "the result must not be the exact reduction's";
    EXPECT_EQ(destination->pixels[3 * 256 * 255], 0xEE);
}

TEST(Resize, BilinearWeightsStayWithinRangeOnVeryWideSources)
{
    // 60000 / 9 rounded to single precision is a little small: at x = 6 the product falls just short of
    // source column 40000, which a truncated weight would turn into -1 and a wrapped sample.
    auto source = FilledImage(60000, 2, Gray, 0);
    // Column 40001 is the right neighbour of the column read at x = 6. A weight of -1 would make
    // the sum -255 * 1024, which shifted by 20 is -1 and stored as 255. Both rows are bright, so
    // the vertical weight cannot hide it.
    source->pixels[40001] = 255;
    source->pixels[60000 + 40001] = 255;
    auto destination = FilledImage(9, 1, Gray, 0xEE);
    ImageProcessor::Resize(source.get(), destination.get(), nullptr, true);
    EXPECT_EQ(destination->pixels[6], 0);
}

TEST(Resize, RejectsRegionsBeyondTheSource)
{
    // On a 4 by 3 source the last valid column is 3 and the last row 2. Since bounds are
    // inclusive, right = 4 and bottom = 3 are each just one too far; the other two rows fail at
    // the left and top.
    const Roi cases[] = {{0, 0, 4, 1}, {-1, 0, 2, 1}, {0, -1, 2, 1}, {0, 0, 3, 3}};
    auto source = MakeImage(4, 3, Gray);
    for (const Roi& roi : cases) {
        SCOPED_TRACE(::testing::Message() << roi.left << ' ' << roi.top << ' ' << roi.right << ' ' << roi.bottom);
        auto destination = FilledImage(2, 2, Gray, 0xEE);
        ExpectRefused(*destination, kRoiOutside,
                      [&] { ImageProcessor::Resize(source.get(), destination.get(), &roi, true); });
    }
}

TEST(Resize, RejectsCallsThatWouldDivideByZeroOrReadOutsideTheSource)
{
    // The inclusive width is 1 - 3 + 1 = -1 here, and the height of the next region is 1 - 2 + 1 =
    // 0. Both lie inside the 4 by 3 source, so the boundary check alone would let them through.
    const Roi columnsInverted{3, 0, 1, 2};
    const Roi rowsInverted{0, 2, 3, 1};
    struct Case {
        const char* name;
        int32_t width, height;
        int32_t targetWidth, targetHeight;
        const Roi* roi;
        bool interpolate;
        const char* message;
    } cases[] = {
        {"destination of zero width", 4, 3, 0, 2, nullptr, false,
         "error: output image has zero width or height in ImageProcessor::Resize\n"},
        {"destination of zero height", 4, 3, 2, 0, nullptr, true,
         "error: output image has zero width or height in ImageProcessor::Resize\n"},
        {"source of zero width", 0, 3, 2, 2, nullptr, false,
         "error: input image has zero width or height in ImageProcessor::Resize\n"},
        {"bilinear from one column", 1, 3, 2, 5, nullptr, true,
         "error: bilinear interpolation needs an input image of at least 2 by 2 pixels in ImageProcessor::Resize\n"},
        {"bilinear from one row", 4, 1, 5, 1, nullptr, true,
         "error: bilinear interpolation needs an input image of at least 2 by 2 pixels in ImageProcessor::Resize\n"},
        {"region left beyond right", 4, 3, 2, 2, &columnsInverted, true,
         "error: provided ROI in ImageProcessor::Resize is empty\n"},
        {"region top below bottom", 4, 3, 2, 2, &rowsInverted, false,
         "error: provided ROI in ImageProcessor::Resize is empty\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto source = MakeImage(row.width, row.height, Gray);
        auto destination = FilledImage(row.targetWidth, row.targetHeight, Gray, 0xEE);
        ExpectRefused(*destination, row.message,
                      [&] { ImageProcessor::Resize(source.get(), destination.get(), row.roi, row.interpolate); });
    }
}

}  // namespace
